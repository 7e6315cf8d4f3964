import QtQuick
import QtQuick.Controls
import Lumivane

// A sheet over the window: modal, with a scrim that sets it apart from what
// is behind, a raised surface whose edge shows in both themes, a soft
// shadow, a headline title and the shared padding. Every sheet and alert of
// the screens is one.
Dialog {
    id: control
    modal: true
    padding: UiStyle.sheetPadding

    Overlay.modal: Rectangle { color: UiStyle.scrim }

    PopupPalette { popup: control }

    header: Label {
        visible: control.title !== ""
        text: control.title
        elide: Text.ElideRight
        font.bold: true
        font.pixelSize: Qt.application.font.pixelSize * 1.15
        padding: UiStyle.sheetPadding
        bottomPadding: 4
    }

    background: RaisedSurface { color: control.palette.window }
}
