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

    AppToolButton {
        objectName: "scanButton"
        text: "Scan"
        icon.name: Symbols.icon("arrow.clockwise")
        onClicked: root.app.libraryManager.rescan()
        toolTip: "Rescan library"
    }
    AppToolButton {
        objectName: "selectToggle"
        text: "Select"
        checkable: true
        checked: root.gallery.selectionMode
        icon.name: Symbols.icon("checkmark.circle")
        onToggled: root.gallery.selectionMode = checked
        toolTip: "Toggle selection mode"
    }
    AppToolButton {
        objectName: "selectAll"
        visible: root.gallery.selectionMode
        text: "Select All"
        icon.name: Symbols.icon("checkmark.circle.fill")
        onClicked: root.gallery.selectAll()
        toolTip: "Select all items"
    }
    ToolSeparator {}
}
