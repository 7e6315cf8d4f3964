import QtQuick
import Lumivane

// The surface of a sheet, an alert or a pop-over: rounded, with an edge that
// shows in both themes and a soft shadow, a little lower than the surface,
// as from a light above.
Item {
    id: surface
    property color color

    Repeater {
        model: 8
        Rectangle {
            required property int index
            anchors.fill: parent
            anchors.margins: -(index + 1)
            anchors.topMargin: -(index + 1) + 3
            anchors.bottomMargin: -(index + 1) - 3
            radius: UiStyle.sheetRadius + index + 1
            color: "transparent"
            border.width: 1
            border.color: Qt.rgba(0, 0, 0, 0.16 - index * 0.02)
        }
    }
    Rectangle {
        anchors.fill: parent
        radius: UiStyle.sheetRadius
        color: surface.color
        border.color: UiStyle.edge(surface.color)
    }
}
