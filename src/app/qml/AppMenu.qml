import QtQuick
import QtQuick.Controls

// A menu that follows the theme while it is open.
Menu {
    id: control
    PopupPalette { popup: control }
}
