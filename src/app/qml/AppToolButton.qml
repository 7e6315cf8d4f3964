import QtQuick
import QtQuick.Controls
import QtQuick.Controls.impl
import Lumivane

// The screens' tool button: flat, its symbol beside its label, a soft
// rounded fill under the pointer, while pressed and while checked. `tint` is
// the colour of label and symbol; `toolTip` says what it does. Disabled reads
// as disabled: label and symbol dimmed.
ToolButton {
    id: control
    property color tint: palette.active.buttonText
    property string toolTip: ""

    display: AbstractButton.TextBesideIcon
    padding: 6
    horizontalPadding: text !== "" ? 10 : 6
    spacing: 6
    icon.width: 16
    icon.height: 16
    icon.color: tint
    // A click leaves the keyboard focus where it was (the grid keeps its keys).
    focusPolicy: Qt.TabFocus

    ToolTip.visible: toolTip !== "" && hovered
    ToolTip.delay: 600
    ToolTip.text: toolTip

    contentItem: IconLabel {
        spacing: control.spacing
        mirrored: control.mirrored
        display: control.display
        icon: control.icon
        text: control.text
        font: control.font
        color: control.tint
        opacity: control.enabled ? 1 : UiStyle.disabledOpacity
    }

    background: Rectangle {
        readonly property color ink: control.palette.active.windowText
        implicitWidth: UiStyle.controlHeight
        implicitHeight: UiStyle.controlHeight
        radius: UiStyle.controlRadius
        color: Qt.rgba(ink.r, ink.g, ink.b, !control.enabled ? 0 : control.down ? 0.16 : control.checked ? 0.12
                                           : control.hovered ? 0.07 : 0)
        border.width: control.visualFocus ? 2 : 0
        border.color: control.palette.active.highlight
    }
}
