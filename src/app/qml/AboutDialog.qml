import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The About window: name, version, build and credits.
AppSheet {
    id: root
    objectName: "aboutDialog"
    modal: true
    anchors.centerIn: Overlay.overlay
    width: 360
    standardButtons: Dialog.Ok

    ColumnLayout {
        anchors.fill: parent
        spacing: 8
        Image {
            Layout.alignment: Qt.AlignHCenter
            source: "qrc:/lumivane/io.github.lumivane.Lumivane.svg"
            sourceSize: Qt.size(64, 64)
        }
        Label {
            Layout.alignment: Qt.AlignHCenter
            text: "Lumivane"
            font.bold: true
            font.pixelSize: Qt.application.font.pixelSize * 1.4
        }
        Label {
            objectName: "aboutVersion"
            Layout.alignment: Qt.AlignHCenter
            text: "Version 1.0.14 (114)"
            color: palette.placeholderText
        }
        Label {
            Layout.fillWidth: true
            Layout.topMargin: 8
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            textFormat: Text.RichText
            font.pixelSize: 11
            color: palette.placeholderText
            linkColor: palette.link
            text: "Browse, tag, and manage your Grok Imagine media library.<br><br>"
                  + "Made by <a href=\"https://lumivane.github.io/\">the Lumivane developers</a>"
            onLinkActivated: link => Qt.openUrlExternally(link)
        }
    }
}
