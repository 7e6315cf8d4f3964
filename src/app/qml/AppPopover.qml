import QtQuick
import QtQuick.Controls
import Lumivane

// A pop-over beside the control that opens it: the raised surface of the
// sheets, without their scrim.
Popup {
    id: control
    padding: 14
    background: RaisedSurface { color: control.palette.window }
    PopupPalette { popup: control }
}
