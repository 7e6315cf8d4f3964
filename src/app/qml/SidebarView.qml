import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lumivane

// The sidebar: the library picker, the library views, the import screen and
// the recent tags. The selected row is the gallery's current view.
Pane {
    id: root
    required property LumivaneApp app
    signal addLibraryRequested()
    padding: 0

    background: Rectangle { color: Qt.darker(palette.window, root.app.appearance.dark ? 1.15 : 1.03) }

    SidebarModel {
        id: entries
        gallery: root.app.libraryViewModel
        recentTags: root.app.recentTags
    }

    // The picker stays on top; the views scroll under it.
    LibraryPickerView {
        id: picker
        anchors.left: parent.left
        anchors.right: parent.right
        libraryManager: root.app.libraryManager
        onAddLibraryRequested: root.addLibraryRequested()
    }

    ListView {
        id: list
        objectName: "sidebarList"
        anchors.top: picker.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        clip: true
        focus: true
        // Tab stops on the list as a whole; the arrow keys move within it.
        activeFocusOnTab: true
        // A library that cannot be opened has no views: only the picker.
        model: root.app.libraryManager.unavailable ? null : entries
        keyNavigationEnabled: true
        currentIndex: entries.currentRow
        // Arrow keys move the selection; the view follows it.
        onCurrentIndexChanged: if (currentIndex !== entries.currentRow) entries.currentRow = currentIndex
        highlightMoveDuration: 0
        boundsBehavior: Flickable.StopAtBounds

        section.property: "section"
        section.delegate: Item {
            required property string section
            width: list.width
            // The import entry's section has no header, only some room.
            height: section === "" ? 10 : header.implicitHeight
            Label {
                id: header
                visible: parent.section !== ""
                text: parent.section
                leftPadding: 14
                topPadding: 12
                bottomPadding: 4
                font.bold: true
                font.pixelSize: Qt.application.font.pixelSize * 0.85
                color: palette.placeholderText
            }
        }

        delegate: ItemDelegate {
            id: entry
            required property int index
            required property string label
            required property string symbol
            objectName: "sidebar:" + label
            width: list.width
            height: 30
            leftPadding: 14
            highlighted: ListView.isCurrentItem
            focusPolicy: Qt.NoFocus
            text: label
            icon.name: Symbols.icon(symbol)
            icon.width: 16
            icon.height: 16
            icon.color: highlighted ? palette.highlightedText : palette.windowText
            background: Rectangle {
                color: entry.highlighted ? palette.highlight
                     : entry.hovered ? Qt.rgba(palette.highlight.r, palette.highlight.g, palette.highlight.b, 0.12)
                     : "transparent"
                // The keyboard is in the list: a ring inside the chosen row.
                border.width: entry.highlighted && list.activeFocus ? 2 : 0
                border.color: palette.highlightedText
            }
            onClicked: {
                entries.currentRow = index
                list.forceActiveFocus()
            }
        }
    }
}
