import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lumivane

// Over the split view while a db.json import runs or has just ended.
Item {
    id: root
    objectName: "importOverlay"
    required property var importState
    readonly property string phase: importState.phase
    signal dismissed()

    // Dims everything under it and takes its clicks.
    Rectangle {
        anchors.fill: parent
        color: Qt.rgba(0, 0, 0, 0.3)
        MouseArea { anchors.fill: parent; hoverEnabled: true }
    }

    Pane {
        anchors.centerIn: parent
        padding: 24
        background: Rectangle {
            color: palette.window
            radius: 12
            border.color: palette.mid
        }

        ColumnLayout {
            spacing: 10

            // Importing.
            BusyIndicator {
                Layout.alignment: Qt.AlignHCenter
                visible: root.phase === "importing"
                running: visible
                implicitWidth: 28
                implicitHeight: 28
            }
            SymbolIcon {
                Layout.alignment: Qt.AlignHCenter
                visible: root.phase === "complete" || root.phase === "failed"
                symbol: root.phase === "complete" ? "checkmark.circle.fill" : "exclamationmark.triangle.fill"
                size: 36
                color: root.phase === "complete" ? UiStyle.green : "#d9a400"
            }
            Label {
                objectName: "importTitle"
                Layout.alignment: Qt.AlignHCenter
                font.bold: true
                text: root.phase === "importing" ? "Importing tags from db.json..."
                    : root.phase === "complete" ? "Import Complete"
                    : root.phase === "failed" ? "Import Failed" : ""
            }
            ProgressBar {
                Layout.alignment: Qt.AlignHCenter
                visible: root.phase === "importing"
                implicitWidth: 200
                from: 0
                to: Math.max(1, root.importState.total)
                value: root.importState.completed
            }
            Label {
                objectName: "importProgress"
                Layout.alignment: Qt.AlignHCenter
                visible: root.phase === "importing"
                text: ScreenText.importProgress(root.importState.completed, root.importState.total)
                font.pixelSize: Qt.application.font.pixelSize * 0.85
                color: palette.placeholderText
            }
            Repeater {
                model: root.phase === "complete"
                       ? ScreenText.importCompleteLines(root.importState.matched, root.importState.tags, root.importState.hidden)
                       : []
                delegate: Label {
                    required property string modelData
                    Layout.alignment: Qt.AlignHCenter
                    text: modelData
                    color: palette.placeholderText
                }
            }
            MessageText {
                objectName: "importError"
                Layout.alignment: Qt.AlignHCenter
                Layout.preferredWidth: 360
                visible: root.phase === "failed"
                text: root.importState.message
            }
            AppButton {
                objectName: "importDismiss"
                Layout.alignment: Qt.AlignHCenter
                Layout.topMargin: 4
                visible: root.phase === "complete" || root.phase === "failed"
                text: "Dismiss"
                prominent: true
                onClicked: root.dismissed()
            }
        }
    }
}
