import QtQuick
import QtQuick.Controls
import Lumivane

// A tile's picture: its thumbnail (loaded through the library's loader and
// dropped when the tile leaves the view), and the full-resolution image,
// decoded off the GUI thread, only while the pointer is over the tile.
Item {
    id: root
    required property string itemId
    required property url fileUrl
    property bool hovering: false
    signal aspectRatioDetected(real ratio)

    Image {
        id: thumbnail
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
        anchors.fill: parent
        // Cleared when the pointer leaves: a decode still running is dropped.
        source: root.hovering ? root.fileUrl : ""
        asynchronous: true
        cache: false
        autoTransform: true
        fillMode: Image.PreserveAspectCrop
        visible: status === Image.Ready
    }
    BusyIndicator {
        anchors.centerIn: parent
        running: thumbnail.status === Image.Loading
        visible: running
    }
    SymbolIcon {
        anchors.centerIn: parent
        visible: thumbnail.status === Image.Error || (thumbnail.status === Image.Ready && thumbnail.implicitWidth === 0)
        symbol: "photo"
        size: 32
        color: palette.placeholderText
    }
}
