import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lumivane

// A tag as a row: the name and count, small thumbnails of items carrying it,
// and a chevron; the whole row is clickable.
ItemDelegate {
    id: root
    required property string tagName
    required property string tagCountText
    required property var thumbnails
    objectName: "tagRow:" + tagName
    padding: 8
    // The list is one Tab stop; its current row has the keyboard.
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()
    FocusRing { shown: root.activeFocus }
    leftPadding: 12
    rightPadding: 12

    contentItem: RowLayout {
        spacing: 12
        Column {
            Layout.minimumWidth: 100
            Layout.preferredWidth: Math.max(100, implicitWidth)
            Layout.maximumWidth: 220
            Label {
                width: parent.width
                text: root.tagName
                font.weight: Font.Medium
                elide: Text.ElideRight
            }
            Label {
                text: root.tagCountText
                color: palette.placeholderText
                font.pixelSize: Qt.application.font.pixelSize * 0.85
            }
        }
        Item {
            Layout.fillWidth: true
            implicitHeight: 48
            clip: true
            Row {
                spacing: 6
                Repeater {
                    model: root.thumbnails
                    delegate: Rectangle {
                        required property string modelData
                        width: 48
                        height: 48
                        radius: 4
                        clip: true
                        color: Qt.rgba(0.5, 0.5, 0.5, 0.2)
                        Image {
                            anchors.fill: parent
                            source: "image://thumbnail/" + parent.modelData
                            asynchronous: true
                            cache: false
                            fillMode: Image.PreserveAspectCrop
                        }
                    }
                }
            }
        }
        SymbolIcon {
            symbol: "chevron.right"
            size: 12
            color: palette.placeholderText
        }
    }
}
