import QtQuick
import QtQuick.Controls.impl
import Lumivane

// A symbol of the screens, drawn from the icon theme in one colour.
IconImage {
    id: root
    required property string symbol
    property int size: 16
    name: Symbols.icon(symbol)
    sourceSize: Qt.size(size, size)
    width: size
    height: size
    color: palette.windowText

    // The theme has a heart but no struck-through one: the stroke is drawn.
    Rectangle {
        visible: root.symbol.startsWith("heart.slash")
        anchors.centerIn: parent
        width: root.size * 1.15
        height: Math.max(1.5, root.size / 9)
        radius: height / 2
        rotation: 45
        color: root.color
    }
}
