import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lumivane

// The library picker's pop-over: the libraries to switch to, each with its
// remove button, and "Add Library...".
AppPopover {
    id: popup
    objectName: "libraryPopup"
    required property LibraryManager libraryManager
    // Opened from the keyboard: the focused row shows its ring.
    property bool fromKeyboard: false
    signal addLibraryRequested()
    signal removeRequested(var library)
    width: 280
    padding: 0
    topPadding: 4
    bottomPadding: 4
    // The keyboard goes to the active library's row; opened from the
    // keyboard, the row shows it. Tab walks the rows and their remove
    // buttons, the arrows the rows and "Add Library...".
    focus: true
    function stepRows(by) {
        const focused = popup.contentItem.Window.activeFocusItem
        const stops = []
        let at = -1
        for (let i = 0; i < rows.count; ++i) {
            const row = rows.itemAt(i)
            if (row.choice === focused || row.removeButton === focused)
                at = i
            stops.push(row.choice)
        }
        if (addItem === focused)
            at = stops.length
        stops.push(addItem)
        stops[Math.max(0, Math.min(stops.length - 1, at + by))].forceActiveFocus(Qt.TabFocusReason)
    }
    onOpened: {
        const row = rows.itemAt(rows.model.findIndex(entry => entry.id === popup.libraryManager.activeLibraryId))
        const target = row ? row.choice : addItem
        target.forceActiveFocus(popup.fromKeyboard ? Qt.TabFocusReason : Qt.PopupFocusReason)
    }

    contentItem: ColumnLayout {
        spacing: 0
        Keys.onDownPressed: popup.stepRows(1)
        Keys.onUpPressed: popup.stepRows(-1)
        Repeater {
            id: rows
            model: popup.libraryManager.libraryEntries
            delegate: ColumnLayout {
                id: row
                required property var modelData
                required property int index
                readonly property bool isActive: modelData.id === popup.libraryManager.activeLibraryId
                readonly property alias choice: choice
                readonly property alias removeButton: removeButton
                Layout.fillWidth: true
                spacing: 0
                ItemDelegate {
                    id: choice
                    objectName: "library:" + row.modelData.name
                    Layout.fillWidth: true
                    leftPadding: 12
                    rightPadding: 12
                    topPadding: 8
                    bottomPadding: 8
                    focusPolicy: Qt.TabFocus
                    Keys.onReturnPressed: clicked()
                    Keys.onEnterPressed: clicked()
                    background: Rectangle {
                        color: row.isActive ? Qt.rgba(palette.highlight.r, palette.highlight.g, palette.highlight.b, 0.1)
                                            : parent.hovered ? Qt.rgba(palette.highlight.r, palette.highlight.g, palette.highlight.b, 0.05) : "transparent"
                        FocusRing { anchors.margins: 2; shown: choice.visualFocus }
                    }
                    onClicked: {
                        popup.libraryManager.activateLibraryWithId(row.modelData.id)
                        popup.close()
                    }
                    contentItem: RowLayout {
                        spacing: 8
                        SymbolIcon {
                            Layout.preferredWidth: 16
                            symbol: row.isActive ? "checkmark.circle.fill" : "circle"
                            color: row.isActive ? palette.highlight : palette.placeholderText
                        }
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 0
                            Label {
                                Layout.fillWidth: true
                                text: row.modelData.name
                                font.weight: row.isActive ? Font.DemiBold : Font.Normal
                                elide: Text.ElideRight
                            }
                            Label {
                                Layout.fillWidth: true
                                text: ScreenText.abbreviatedPath(row.modelData.path)
                                font.pixelSize: Qt.application.font.pixelSize * 0.85
                                color: palette.placeholderText
                                elide: Text.ElideMiddle
                            }
                        }
                        AppToolButton {
                            id: removeButton
                            objectName: "remove:" + row.modelData.name
                            icon.name: Symbols.icon("trash")
                            icon.width: 14
                            icon.height: 14
                            tint: palette.placeholderText
                            onClicked: {
                                popup.close()
                                popup.removeRequested(row.modelData)
                            }
                        }
                    }
                }
                Rectangle {
                    visible: row.index < popup.libraryManager.libraryEntries.length - 1
                    Layout.fillWidth: true
                    Layout.leftMargin: 36
                    implicitHeight: 1
                    color: palette.mid
                }
            }
        }
        Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: palette.mid }
        ItemDelegate {
            id: addItem
            objectName: "addLibraryItem"
            Layout.fillWidth: true
            leftPadding: 12
            rightPadding: 12
            topPadding: 8
            bottomPadding: 8
            focusPolicy: Qt.TabFocus
            Keys.onReturnPressed: clicked()
            Keys.onEnterPressed: clicked()
            background: Rectangle {
                color: addItem.hovered ? Qt.rgba(palette.highlight.r, palette.highlight.g, palette.highlight.b, 0.05) : "transparent"
                FocusRing { anchors.margins: 2; shown: addItem.visualFocus }
            }
            onClicked: {
                popup.close()
                popup.addLibraryRequested()
            }
            contentItem: RowLayout {
                spacing: 8
                SymbolIcon { Layout.preferredWidth: 16; symbol: "plus.circle" }
                Label { text: "Add Library..."; Layout.fillWidth: true }
            }
        }
    }
}
