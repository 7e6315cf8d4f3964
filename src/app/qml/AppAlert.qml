import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lumivane

// An alert: a small sheet with a symbol, a headline, a message and the
// buttons in `footer` (SheetButtons). Escape cancels.
AppSheet {
    id: control
    property string symbol: "exclamationmark.triangle.fill"
    property string message
    property alias messageObjectName: messageLabel.objectName
    parent: Overlay.overlay
    anchors.centerIn: parent
    width: 400
    focus: true
    header: null

    contentItem: RowLayout {
        spacing: 14
        SymbolIcon {
            Layout.alignment: Qt.AlignTop
            symbol: control.symbol
            size: 32
            color: UiStyle.isDark(control.palette.window) ? "#ffcc4d" : "#b26a00"
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 6
            Label {
                Layout.fillWidth: true
                text: control.title
                wrapMode: Text.Wrap
                font.bold: true
                font.pixelSize: Qt.application.font.pixelSize * 1.15
            }
            Label {
                id: messageLabel
                Layout.fillWidth: true
                text: control.message
                wrapMode: Text.Wrap
            }
        }
    }
}
