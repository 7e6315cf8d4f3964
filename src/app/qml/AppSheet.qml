import QtQuick
import QtQuick.Controls
import Lumivane

// A sheet over the window: modal, with a scrim that sets it apart from what
// is behind, a raised surface whose edge shows in both themes, a soft
// shadow, a headline title and the shared padding. Every sheet and alert of
// the screens is one.
Dialog {
    id: control
    modal: true
    padding: UiStyle.sheetPadding

    Overlay.modal: Rectangle { color: UiStyle.scrim }

    header: Label {
        visible: control.title !== ""
        text: control.title
        elide: Text.ElideRight
        font.bold: true
        font.pixelSize: Qt.application.font.pixelSize * 1.15
        padding: UiStyle.sheetPadding
        bottomPadding: 4
    }

    background: Item {
        // The shadow: rings of black fading outwards, a little lower than
        // the sheet, as from a light above.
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
            color: control.palette.window
            border.color: UiStyle.edge(control.palette.window)
        }
    }
}
