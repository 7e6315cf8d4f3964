import QtQuick
import QtQuick.Controls
import Lumivane

// A line of status parts (text, optional symbol, tint, optional progress
// indicator) as the import's view models give them.
Row {
    id: root
    property var parts: []
    property real fontSize: Qt.application.font.pixelSize
    spacing: 10

    Repeater {
        model: root.parts
        Row {
            required property var modelData
            spacing: 4
            BusyIndicator {
                visible: modelData.busy
                running: visible
                width: root.fontSize + 4
                height: width
                padding: 0
                anchors.verticalCenter: parent.verticalCenter
            }
            SymbolIcon {
                visible: modelData.symbol !== ""
                symbol: modelData.symbol
                size: root.fontSize
                color: UiStyle.tint(modelData.tint, palette.windowText, palette.placeholderText)
                anchors.verticalCenter: parent.verticalCenter
            }
            Label {
                text: modelData.text
                color: UiStyle.tint(modelData.tint, palette.windowText, palette.placeholderText)
                font.pixelSize: root.fontSize
                anchors.verticalCenter: parent.verticalCenter
            }
        }
    }
}
