import QtQuick
import QtQuick.Controls
import Lumivane

// One tile: the picture, the selection mark in selection mode, the video
// badge, the file name, and the hide button under the pointer.
Rectangle {
    id: root
    required property var tile            // the row model's map of the item's roles
    required property GalleryViewState view
    required property LibraryViewModel gallery
    required property url folderUrl
    required property bool showFilename
    required property bool muteVideo
    // The keyboard's place is on this tile (a ring shows it).
    property bool keyboardFocus: false
    // The files this tile hands to a drag: its item, or the selection it is part of.
    property var dragUrls: []
    signal aspectRatioDetected(string id, real ratio)
    signal tapped()
    signal contextMenuRequested(real x, real y)
    signal dragStarted()
    // The picture's width over its height: 928/1376 until the thumbnail
    // tells the row model.
    readonly property real ratio: tile.aspectRatio

    readonly property bool selectedTile: tile.selected
    // Follows the gallery's playing ids (a call alone would not be re-evaluated).
    readonly property bool playingInline: view.inlinePlayingId === tile.id || view.autoPreviewIds.indexOf(tile.id) >= 0
    readonly property bool hovering: hover.hovered
    objectName: "tile:" + tile.filename

    clip: true
    color: Qt.rgba(0.5, 0.5, 0.5, 0.2)

    LazyImageView {
        anchors.fill: parent
        itemId: root.tile.id
        fileUrl: root.folderUrl + "/" + encodeURIComponent(root.tile.imagePath)
        // No full-size picture under a playing video.
        hovering: root.hovering && !video.active
        onAspectRatioDetected: detected => root.aspectRatioDetected(root.tile.id, detected)
    }
    // The video in place, over the thumbnail until its first frame shows.
    // Loaded by address: the media libraries are read when a tile first plays.
    Loader {
        id: video
        anchors.fill: parent
        active: root.playingInline && root.tile.hasVideo && root.tile.videoPath !== ""
                && root.folderUrl.toString() !== ""
        Component.onCompleted: setSource("InlineVideoPlayer.qml", {
            source: Qt.binding(() => root.folderUrl + "/" + encodeURIComponent(root.tile.videoPath)),
            muted: Qt.binding(() => root.muteVideo)
        })
    }

    HoverHandler { id: hover }
    TapHandler {
        onTapped: {
            root.tapped()
            root.gallery.selectionMode ? root.view.toggleSelection(root.tile.id) : root.view.tap(root.tile.id)
        }
        onLongPressed: root.contextMenuRequested(point.position.x, point.position.y)
    }
    TapHandler {
        acceptedButtons: Qt.RightButton
        onTapped: (eventPoint, button) => root.contextMenuRequested(eventPoint.position.x, eventPoint.position.y)
    }
    // Dragged out of the window: the files as a list of file addresses, which
    // file managers, editors and browsers take.
    DragHandler {
        id: dragOut
        target: null
        acceptedDevices: PointerDevice.Mouse
        onActiveChanged: {
            if (active)
                root.dragStarted()  // the gallery fills in dragUrls
            dragData.Drag.active = active && root.dragUrls.length > 0
        }
    }
    Item {
        id: dragData
        Drag.dragType: Drag.Automatic
        Drag.supportedActions: Qt.CopyAction
        Drag.mimeData: ({ "text/uri-list": root.dragUrls.join("\r\n") + "\r\n" })
    }

    // Selection mark: a ring, filled blue with a check once selected. Made
    // only in selection mode, as the hide button only under the pointer:
    // a screen of tiles is made at once.
    Loader {
        active: root.gallery.selectionMode
        x: 8
        y: 8
        sourceComponent: Rectangle {
            width: 22
            height: 22
            radius: 11
            color: root.selectedTile ? UiStyle.blue : Qt.rgba(0, 0, 0, 0.25)
            border.width: 2
            border.color: "white"
            SymbolIcon {
                anchors.centerIn: parent
                visible: root.selectedTile
                symbol: "checkmark"
                size: 14
                color: "white"
            }
        }
    }
    // Video badge; while playing, the stop button.
    Loader {
        active: root.tile.hasVideo
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 8
        sourceComponent: Rectangle {
            width: 26
            height: 26
            radius: 13
            color: Qt.rgba(0, 0, 0, 0.35)
            // The symbol's disc fills the badge; its mark shows the dark badge through.
            SymbolIcon {
                anchors.centerIn: parent
                size: 26
                symbol: root.playingInline ? "stop.circle.fill" : "play.circle.fill"
                color: Qt.rgba(1, 1, 1, 0.9)
            }
            MouseArea {
                objectName: "stop:" + root.tile.filename
                anchors.fill: parent
                enabled: root.playingInline
                onClicked: root.view.stopInline(root.tile.id)
            }
        }
    }
    // File name and the hide button, over a darkening band that keeps the
    // white name readable on a light picture or a placeholder.
    Rectangle {
        visible: root.showFilename
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: Math.min(parent.height, name.implicitHeight + 16)
        gradient: Gradient {
            GradientStop { position: 0; color: "transparent" }
            GradientStop { position: 1; color: Qt.rgba(0, 0, 0, 0.5) }
        }
    }
    Label {
        id: name
        visible: root.showFilename
        anchors.left: parent.left
        anchors.bottom: parent.bottom
        anchors.right: parent.right
        anchors.rightMargin: 34  // clear of the hide button under the pointer
        leftPadding: 8
        rightPadding: 8
        bottomPadding: 4
        text: root.tile.filename
        elide: Text.ElideRight
        font.pixelSize: Qt.application.font.pixelSize * 0.85
        color: "white"
        style: Text.Raised
        styleColor: Qt.rgba(0, 0, 0, 0.5)
    }
    Loader {
        active: root.hovering
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 8
        sourceComponent: RoundButton {
            objectName: "hide:" + root.tile.filename
            width: 26
            height: 26
            padding: 6
            icon.name: Symbols.icon(root.tile.hidden ? "eye" : "eye.slash")
            icon.color: "white"
            background: Rectangle { radius: 13; color: Qt.rgba(0, 0, 0, 0.5) }
            onClicked: root.gallery.toggleHidden(root.tile.id)
        }
    }
    TileCorners {}
    // The selected border.
    Rectangle {
        anchors.fill: parent
        radius: UiStyle.cardRadius
        color: "transparent"
        border.width: 3
        border.color: root.selectedTile ? UiStyle.blue : "transparent"
    }
    // The keyboard's ring: the highlight at the tile's edge with a line of
    // the window's colour inside it, so it shows on light and dark pictures alike.
    Loader {
        active: root.keyboardFocus
        anchors.fill: parent
        anchors.margins: root.selectedTile ? 4 : 0
        sourceComponent: Rectangle {
            objectName: "focusRing"
            radius: UiStyle.cardRadius - (root.selectedTile ? 4 : 0)
            color: "transparent"
            border.width: 4
            border.color: palette.highlight
            Rectangle {
                anchors.fill: parent
                anchors.margins: 4
                radius: Math.max(0, parent.radius - 4)
                color: "transparent"
                border.width: 2
                border.color: palette.window
            }
        }
    }
}
