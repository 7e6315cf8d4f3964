import QtQuick
import Lumivane

// Rounds the corners of a tile or a card: what lies outside a rounded
// rectangle is painted over in the colour behind the tile. One bordered
// rectangle, which the scene graph batches with every other tile's, so a
// grid of thousands scrolls as fast as with square corners (a layer or a
// mask per tile would cost a render pass each). The tile clips to its
// square bounds, which keeps the outer part of the border out of sight.
Rectangle {
    property color background: palette.window
    readonly property int band: 4
    anchors.fill: parent
    anchors.margins: -band
    // Qt draws a bordered rectangle's inner edge with the radius less the border.
    radius: UiStyle.cardRadius + band
    color: "transparent"
    border.width: band
    border.color: background
}
