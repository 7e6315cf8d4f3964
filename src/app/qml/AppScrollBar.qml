import QtQuick
import QtQuick.Controls
import Lumivane

// The scroll bar of every scrolling screen and sheet: shown whenever the
// content does not fit (not only while scrolling), with a handle that reads
// on both themes.
ScrollBar {
    id: control
    policy: control.size < 1 ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded
    minimumSize: 0.06
    padding: 2
    contentItem: Rectangle {
        implicitWidth: control.interactive ? 8 : 4
        implicitHeight: control.interactive ? 8 : 4
        radius: Math.min(width, height) / 2
        color: control.palette.windowText
        opacity: control.pressed ? 0.6 : control.hovered ? 0.45 : 0.3
        visible: control.size < 1
    }
    background: Item {}
}
