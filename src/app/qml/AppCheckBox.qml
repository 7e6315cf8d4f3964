import QtQuick
import QtQuick.Controls
import Lumivane

// The screens' check box: a box whose edge reads on both themes, filled
// with the accent and a white check when on; dimmed when disabled.
CheckBox {
    id: control
    spacing: 8
    opacity: enabled ? 1 : UiStyle.disabledOpacity

    indicator: Rectangle {
        readonly property color ink: control.palette.active.windowText
        x: control.leftPadding
        y: control.topPadding + (control.availableHeight - height) / 2
        implicitWidth: 18
        implicitHeight: 18
        radius: 4
        color: control.checked ? control.palette.active.highlight : control.palette.active.base
        border.width: control.visualFocus ? 2 : 1
        border.color: control.visualFocus || control.checked ? control.palette.active.highlight
                                                             : Qt.rgba(ink.r, ink.g, ink.b, control.hovered ? 0.7 : 0.5)
        SymbolIcon {
            anchors.centerIn: parent
            visible: control.checked
            symbol: "checkmark"
            size: 12
            color: control.palette.active.highlightedText
        }
    }
}
