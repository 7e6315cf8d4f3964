import QtQuick
import QtQuick.Controls
import Lumivane

// The gallery's actions in the window's toolbar: rescan, selection mode, and
// select all while selecting; a separator from what follows.
Row {
    id: root
    required property LumivaneApp app
    readonly property LibraryViewModel gallery: app.libraryViewModel
    spacing: 2

    ToolButton {
        objectName: "scanButton"
        text: "Scan"
        icon.name: Symbols.icon("arrow.clockwise")
        icon.color: palette.buttonText
        display: AbstractButton.TextBesideIcon
        onClicked: root.app.libraryManager.rescan()
        ToolTip.visible: hovered
        ToolTip.delay: 600
        ToolTip.text: "Rescan library"
    }
    ToolButton {
        objectName: "selectToggle"
        text: "Select"
        checkable: true
        checked: root.gallery.selectionMode
        icon.name: Symbols.icon("checkmark.circle")
        icon.color: palette.buttonText
        display: AbstractButton.TextBesideIcon
        onToggled: root.gallery.selectionMode = checked
        ToolTip.visible: hovered
        ToolTip.delay: 600
        ToolTip.text: "Toggle selection mode"
    }
    ToolButton {
        objectName: "selectAll"
        visible: root.gallery.selectionMode
        text: "Select All"
        icon.name: Symbols.icon("checkmark.circle.fill")
        icon.color: palette.buttonText
        display: AbstractButton.TextBesideIcon
        onClicked: root.gallery.selectAll()
        ToolTip.visible: hovered
        ToolTip.delay: 600
        ToolTip.text: "Select all items"
    }
    ToolSeparator {}
}
