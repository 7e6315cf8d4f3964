import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lumivane

// A band over the screen that says what is wrong, in words, with the file or
// folder it is about. Closable when reading it is all there is to do.
Pane {
    id: root
    property string message
    property string detail
    property bool closable: false
    signal closeRequested()
    readonly property bool dark: palette.window.hslLightness < 0.5
    visible: message !== ""
    padding: 10
    leftPadding: 14
    background: Rectangle {
        color: root.dark ? "#4a3b12" : "#fff4ce"
        Rectangle {
            anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
            height: 1
            color: root.dark ? "#6b5a24" : "#e6d28a"
        }
    }

    // Made while there is something to say.
    Loader {
        width: parent.width  // the text wraps within the bar
        active: root.message !== ""
        sourceComponent: content
    }

    Component {
        id: content
        RowLayout {
            spacing: 10
            SymbolIcon {
                Layout.alignment: Qt.AlignTop
                Layout.topMargin: 1
                symbol: "exclamationmark.triangle.fill"
                size: 18
                color: root.dark ? "#ffd666" : "#8a5a00"
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                Label {
                    objectName: root.objectName + "Message"
                    Layout.fillWidth: true
                    text: root.message
                    wrapMode: Text.Wrap
                    color: root.dark ? "#fff8e1" : "#3d2e00"
                }
                Label {
                    objectName: root.objectName + "Detail"
                    Layout.fillWidth: true
                    visible: text !== ""
                    text: root.detail
                    wrapMode: Text.WrapAnywhere
                    maximumLineCount: 2
                    elide: Text.ElideMiddle
                    font.pixelSize: Qt.application.font.pixelSize * 0.9
                    color: root.dark ? "#e8dcb5" : "#5c4a12"
                }
            }
            AppToolButton {
                objectName: root.objectName + "Close"
                Layout.alignment: Qt.AlignTop
                visible: root.closable
                icon.name: Symbols.icon("xmark")
                tint: root.dark ? "#fff8e1" : "#3d2e00"
                Accessible.name: "Dismiss"
                toolTip: "Dismiss"
                onClicked: root.closeRequested()
            }
        }
    }
}
