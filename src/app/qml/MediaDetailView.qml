import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lumivane

// The detail overlay's content: previous and next (arrow keys, no
// wrap-around), the position, the file name, "Done" (Escape), and the
// picture, decoded off the GUI thread.
Pane {
    id: root
    objectName: "mediaDetail"
    required property GalleryViewState view
    required property url folderUrl
    readonly property var item: view.selectedItemData
    readonly property string position: view.position
    padding: 0
    focus: true

    Keys.onLeftPressed: view.previous()
    Keys.onRightPressed: view.next()
    Keys.onEscapePressed: view.closeItem()

    background: Rectangle {
        color: palette.window
        radius: 10
        border.color: palette.mid
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0
        RowLayout {
            Layout.fillWidth: true
            Layout.margins: 10
            spacing: 12
            ToolButton {
                objectName: "detailPrevious"
                icon.name: Symbols.icon("chevron.left")
                icon.color: palette.buttonText
                enabled: root.view.canGoPrevious
                onClicked: root.view.previous()
            }
            ToolButton {
                objectName: "detailNext"
                icon.name: Symbols.icon("chevron.right")
                icon.color: palette.buttonText
                enabled: root.view.canGoNext
                onClicked: root.view.next()
            }
            Label {
                objectName: "detailPosition"
                visible: root.position !== ""
                text: root.position
                color: palette.placeholderText
            }
            Label {
                objectName: "detailFilename"
                Layout.fillWidth: true
                text: root.item.filename ?? ""
                font.bold: true
                elide: Text.ElideMiddle
            }
            Button {
                objectName: "detailDone"
                text: "Done"
                onClicked: root.view.closeItem()
            }
        }
        Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: palette.mid }
        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true
            Image {
                id: picture
                anchors.fill: parent
                anchors.margins: 12
                source: root.item.imagePath ? root.folderUrl + "/" + encodeURIComponent(root.item.imagePath) : ""
                asynchronous: true
                cache: false
                autoTransform: true
                fillMode: Image.PreserveAspectFit
            }
            BusyIndicator { anchors.centerIn: parent; running: picture.status === Image.Loading }
            SymbolIcon {
                anchors.centerIn: parent
                visible: picture.status === Image.Error
                symbol: "photo"
                size: 40
                color: palette.placeholderText
            }
        }
    }
}
