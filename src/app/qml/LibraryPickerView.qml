import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lumivane

// The sidebar's first entry: the active library, and a pop-over to switch,
// add and remove libraries. Removal asks first; files stay on disk.
Item {
    id: root
    required property LibraryManager libraryManager
    signal addLibraryRequested()
    readonly property var active: libraryManager.activeLibraryId !== "" ? libraryManager.activeLibraryEntry : null
    implicitHeight: button.implicitHeight + 8

    ItemDelegate {
        id: button
        objectName: "libraryPickerButton"
        anchors.fill: parent
        anchors.topMargin: 4
        anchors.bottomMargin: 4
        leftPadding: 12
        rightPadding: 12
        // A Tab stop; a click leaves the keyboard where it was.
        focusPolicy: Qt.TabFocus
        Keys.onReturnPressed: popup.show()
        Keys.onEnterPressed: popup.show()
        background: Rectangle {
            color: button.hovered ? Qt.rgba(palette.highlight.r, palette.highlight.g, palette.highlight.b, 0.12)
                                  : "transparent"
            FocusRing { anchors.margins: 2; shown: button.visualFocus }
        }
        onClicked: popup.opened ? popup.item.close() : popup.show()

        contentItem: RowLayout {
            spacing: 8
            SymbolIcon { symbol: "photo.on.rectangle"; size: 20 }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 0
                Label {
                    objectName: "activeLibraryName"
                    Layout.fillWidth: true
                    text: root.active ? root.active.name : "No Library"
                    font.bold: true
                    elide: Text.ElideRight
                }
                Label {
                    Layout.fillWidth: true
                    visible: root.active !== null
                    text: root.active ? ScreenText.abbreviatedPath(root.active.path) : ""
                    font.pixelSize: Qt.application.font.pixelSize * 0.8
                    color: palette.placeholderText
                    elide: Text.ElideMiddle
                }
            }
            SymbolIcon { symbol: "chevron.up.chevron.down"; size: 12; color: palette.placeholderText }
        }
    }

    // The pop-over and the removal's question are made when first opened.
    OnDemand {
        id: popup
        y: button.y + button.height
        Component.onCompleted: setSource("LibraryPopover.qml", { libraryManager: root.libraryManager })
        readonly property bool opened: item !== null && item.opened
        function show() {
            get().fromKeyboard = button.visualFocus
            open()
        }
        Connections {
            target: popup.item
            function onAddLibraryRequested() { root.addLibraryRequested() }
            function onRemoveRequested(library) {
                removeAlert.get().library = library
                removeAlert.open()
            }
        }
    }

    OnDemand {
        id: removeAlert
        Component.onCompleted: setSource("RemoveLibraryAlert.qml", { libraryManager: root.libraryManager })
    }
}
