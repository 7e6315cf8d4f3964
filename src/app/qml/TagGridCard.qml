import QtQuick
import QtQuick.Controls
import Lumivane

// A tag as a card: the cover (the thumbnail of an item carrying it) or a
// placeholder, with the name and the count over a darkening gradient.
Rectangle {
    id: root
    required property string name
    required property string countText
    required property string coverId
    signal clicked()
    objectName: "tagCard:" + name
    clip: true
    // The grid is one Tab stop; its current card has the keyboard, and
    // Return or Space opens the tag, as a click does.
    Keys.onReturnPressed: root.clicked()
    Keys.onEnterPressed: root.clicked()
    Keys.onSpacePressed: root.clicked()
    Accessible.role: Accessible.Button
    Accessible.name: name
    color: Qt.rgba(0.5, 0.5, 0.5, 0.25)

    SymbolIcon {
        anchors.centerIn: parent
        visible: root.coverId === "" || cover.status !== Image.Ready
        symbol: "tag.fill"
        size: 40
        color: palette.placeholderText
    }
    Image {
        id: cover
        anchors.fill: parent
        source: root.coverId !== "" ? "image://thumbnail/" + root.coverId : ""
        asynchronous: true
        cache: false
        fillMode: Image.PreserveAspectCrop
    }
    Rectangle {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: Math.max(parent.height * 0.5, caption.implicitHeight + 24)
        gradient: Gradient {
            GradientStop { position: 0; color: "transparent" }
            GradientStop { position: 1; color: Qt.rgba(0, 0, 0, 0.7) }
        }
    }
    Column {
        id: caption
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 10
        spacing: 2
        Label {
            width: parent.width
            text: root.name
            color: "white"
            font.bold: true
            elide: Text.ElideRight
        }
        Label {
            width: parent.width
            text: root.countText
            color: Qt.rgba(1, 1, 1, 0.8)
            font.pixelSize: Qt.application.font.pixelSize * 0.85
        }
    }
    HoverHandler { id: hover; cursorShape: Qt.PointingHandCursor }
    TileCorners {}
    Rectangle {
        anchors.fill: parent
        radius: UiStyle.cardRadius
        color: "transparent"
        border.width: root.activeFocus ? 4 : hover.hovered ? 2 : 0
        border.color: palette.highlight
    }
    TapHandler { onTapped: root.clicked() }
}
