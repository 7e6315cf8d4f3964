import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// A failure's message in words. A path at its end ("...: /home/...") goes on
// a line of its own, shortened in the middle where it is too long, so the
// message never breaks inside a path; the whole path shows under the pointer.
ColumnLayout {
    id: root
    property string text
    property color color: palette.placeholderText
    property int horizontalAlignment: Text.AlignHCenter
    readonly property int split: text.lastIndexOf(": /")
    readonly property string reason: split >= 0 ? text.slice(0, split + 1) : text
    readonly property string path: split >= 0 ? text.slice(split + 2) : ""
    spacing: 2

    Label {
        Layout.fillWidth: true
        text: root.reason
        wrapMode: Text.WordWrap
        horizontalAlignment: root.horizontalAlignment
        color: root.color
    }
    Label {
        Layout.fillWidth: true
        visible: root.path !== ""
        text: root.path
        elide: Text.ElideMiddle
        horizontalAlignment: root.horizontalAlignment
        color: root.color
        font.pixelSize: Qt.application.font.pixelSize * 0.9
        HoverHandler { id: pathHover }
        ToolTip.visible: pathHover.hovered && truncated
        ToolTip.text: root.path
    }
}
