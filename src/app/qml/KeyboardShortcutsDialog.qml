import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lumivane

// Every key the window answers to, by screen.
AppSheet {
    id: root
    objectName: "shortcutsDialog"
    title: "Keyboard Shortcuts"
    anchors.centerIn: Overlay.overlay
    width: Math.min(560, Overlay.overlay ? Overlay.overlay.width - 48 : 560)
    height: Math.min(implicitHeight, Overlay.overlay ? Overlay.overlay.height - 48 : implicitHeight)
    standardButtons: Dialog.Close

    readonly property var groups: [
        { title: "Gallery", keys: [
            ["Arrow keys", "Move between items"],
            ["Page Up, Page Down", "Move by a screen"],
            ["Home, End", "Go to the first or last item"],
            ["Return", "Open the item"],
            ["Space", "Open the item; while selecting, select or deselect it"],
            ["Ctrl+A", "Select all items"],
            ["Ctrl+C", "Copy the items' files"],
            ["Escape", "Stop selecting"],
            ["H", "Hide or show the items"],
            ["T", "Manage the items' tags"],
            ["Delete", "Move the items to the Trash"],
            ["Menu, Shift+F10", "The item's menu"],
            ["Ctrl+F", "Search names and tags"],
            ["Escape (in the search)", "Clear the search"] ] },
        { title: "Item", keys: [
            ["Left, Right", "Previous or next item"],
            ["Space", "Play or pause the video"],
            ["Escape", "Back to the gallery"] ] },
        { title: "Import", keys: [
            ["Arrow keys", "Move between the detected posts"],
            ["Space, Return", "Select or deselect the post"],
            ["Delete", "Unlike the downloaded post"] ] },
        { title: "Lists", keys: [
            ["Arrow keys", "Move in a list: the sidebar, the tags, the libraries to move to"],
            ["Return", "Open the tag; in a sheet, its main action"] ] },
        { title: "Window", keys: [
            ["Tab, Shift+Tab", "Move between controls"],
            ["Ctrl+?", "Keyboard shortcuts"],
            ["Ctrl+Q", "Quit"] ] }
    ]

    ScrollView {
        objectName: "shortcutsList"
        anchors.fill: parent
        contentWidth: availableWidth
        ScrollBar.vertical: AppScrollBar {}
        ColumnLayout {
            width: parent.width
            spacing: 14
            Repeater {
                model: root.groups
                ColumnLayout {
                    id: group
                    required property var modelData
                    Layout.fillWidth: true
                    spacing: 6
                    Label {
                        text: group.modelData.title
                        font.bold: true
                    }
                    GridLayout {
                        Layout.fillWidth: true
                        columns: 2
                        columnSpacing: 16
                        rowSpacing: 6
                        Repeater {
                            model: group.modelData.keys.length * 2
                            Label {
                                required property int index
                                readonly property var entry: group.modelData.keys[Math.floor(index / 2)]
                                readonly property bool isKey: index % 2 === 0
                                Layout.fillWidth: !isKey
                                Layout.preferredWidth: isKey ? 180 : -1
                                text: entry[isKey ? 0 : 1]
                                wrapMode: Text.Wrap
                                font.family: isKey ? "monospace" : Qt.application.font.family
                                color: isKey ? palette.windowText : palette.placeholderText
                            }
                        }
                    }
                }
            }
        }
    }
}
