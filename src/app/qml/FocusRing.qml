import QtQuick
import Lumivane

// The keyboard's mark on something the screens draw themselves (a row, a
// chip, a card): a line of the highlight colour along its edge while `shown`.
Rectangle {
    property bool shown: false
    anchors.fill: parent
    visible: shown
    color: "transparent"
    radius: UiStyle.controlRadius
    border.width: 2
    border.color: palette.highlight
}
