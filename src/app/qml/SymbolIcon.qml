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
}
