import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lumivane

// A short note floating over the foot of a screen: what just happened, with
// one action (Undo, Cancel), a progress bar while work goes on, and a close
// button. Shown while it has a message.
Control {
    id: control
    property string message
    property string symbol
    property color symbolColor: palette.windowText
    property string actionText
    property real progress: -1  // 0..1 shows a bar
    property bool dismissable: true
    signal action()
    signal dismissed()
    visible: message !== ""
    padding: 10
    leftPadding: 14
    rightPadding: 8

    // Made while shown: a screen keeps several notes ready, mostly unused.
    background: Loader {
        active: control.visible
        sourceComponent: RaisedSurface { color: control.palette.window }
    }
    contentItem: Loader {
        active: control.visible
        sourceComponent: content
    }

    Component {
        id: content
        RowLayout {
            spacing: 10
            SymbolIcon {
                visible: control.symbol !== ""
                symbol: control.symbol
                size: 18
                color: control.symbolColor
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 6
                Label {
                    objectName: control.objectName + "Message"
                    Layout.fillWidth: true
                    Layout.maximumWidth: 520
                    text: control.message
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                }
                ProgressBar {
                    Layout.fillWidth: true
                    visible: control.progress >= 0
                    value: Math.max(0, control.progress)
                }
            }
            AppButton {
                objectName: control.objectName + "Action"
                visible: control.actionText !== ""
                text: control.actionText
                onClicked: control.action()
            }
            AppToolButton {
                objectName: control.objectName + "Close"
                visible: control.dismissable
                icon.name: Symbols.icon("xmark")
                Accessible.name: "Dismiss"
                toolTip: "Dismiss"
                onClicked: control.dismissed()
            }
        }
    }
}
