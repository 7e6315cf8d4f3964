import QtQuick
import QtQuick.Controls
import QtQuick.Window
import Lumivane

// A tile's picture: its thumbnail (loaded through the library's loader and
// dropped when the tile leaves the view; a cheap stand-in meanwhile), and the
// full-resolution image, decoded off the GUI thread, only while the pointer
// is over the tile.
Item {
    id: root
    required property string itemId
    required property url fileUrl
    property bool hovering: false
    signal aspectRatioDetected(real ratio)

    // While the thumbnail is being made: the picture a camera embedded in the
    // JPEG, when there is one; the tile's own grey shows otherwise.
    Image {
        id: standIn
        objectName: "thumbnailStandIn"
        anchors.fill: parent
        source: thumbnail.status === Image.Loading && /\.jpe?g$/i.test(root.fileUrl)
                ? "image://thumbnail/standin/" + root.itemId : ""
        asynchronous: true
        cache: false
        fillMode: Image.PreserveAspectCrop
        visible: status === Image.Ready && thumbnail.status !== Image.Ready
    }
    Image {
        id: thumbnail
        objectName: "thumbnail"
        anchors.fill: parent
        source: "image://thumbnail/" + root.itemId
        asynchronous: true
        cache: false
        fillMode: Image.PreserveAspectCrop
        onStatusChanged: if (status === Image.Ready && implicitHeight > 0)
                             root.aspectRatioDetected(implicitWidth / implicitHeight)
    }
    Image {
        id: full
        objectName: "hoverPreview"
        anchors.fill: parent
        // Cleared when the pointer leaves: a decode still running is dropped.
        // Decoded at the size it is shown, never above the screen's: a
        // 144-megapixel picture would otherwise take over half a gigabyte.
        source: root.hovering && width > 0 && height > 0 ? root.fileUrl : ""
        sourceSize: Qt.size(Math.ceil(Math.min(width, Screen.width) * Screen.devicePixelRatio),
                            Math.ceil(Math.min(height, Screen.height) * Screen.devicePixelRatio))
        asynchronous: true
        cache: false
        autoTransform: true
        fillMode: Image.PreserveAspectCrop
        visible: status === Image.Ready
    }
    // A picture that cannot be read: made only then.
    Loader {
        anchors.centerIn: parent
        active: thumbnail.status === Image.Error || (thumbnail.status === Image.Ready && thumbnail.implicitWidth === 0)
        sourceComponent: SymbolIcon {
            symbol: "photo"
            size: 32
            color: palette.placeholderText
        }
    }
}
