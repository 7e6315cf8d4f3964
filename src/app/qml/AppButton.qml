import QtQuick
import QtQuick.Controls
import QtQuick.Controls.impl
import Lumivane

// The screens' push button. `prominent` marks the one primary action of a
// screen or sheet: filled with the accent, its label and symbol in the
// accent's text colour. `destructive` labels an action that cannot be undone
// in red. A checked button (a segment of a picker, a toggle) is filled like
// a prominent one, so the choice reads in both themes. Disabled reads as
// disabled: label and symbol dimmed. `menuArrow` marks a button that opens a
// menu, with the drop-down arrow after its label.
Button {
    id: control
    property bool prominent: false
    property bool destructive: false
    property bool menuArrow: false
    readonly property bool dark: UiStyle.isDark(palette.window)
    readonly property bool filled: prominent || checked
    readonly property color contentColor: filled ? palette.active.highlightedText
                                        : destructive ? (dark ? "#ff8a8a" : "#b71c1c")
                                        : palette.active.buttonText
    // The accent as a fill under white text: a shade darker in the dark
    // theme, where the accent itself is too light for it (4.5:1).
    readonly property color accentFill: dark ? Qt.darker(palette.active.highlight, 1.2) : palette.active.highlight

    padding: 6
    horizontalPadding: 14
    spacing: 6
    icon.width: 16
    icon.height: 16
    icon.color: contentColor

    contentItem: Item {
        implicitWidth: content.implicitWidth
        implicitHeight: content.implicitHeight
        opacity: control.enabled ? 1 : UiStyle.disabledOpacity
        Row {
            id: content
            anchors.centerIn: parent
            spacing: control.spacing
            IconLabel {
                anchors.verticalCenter: parent.verticalCenter
                spacing: control.spacing
                mirrored: control.mirrored
                display: control.display
                icon: control.icon
                text: control.text
                font: control.font
                color: control.contentColor
            }
            Loader {
                anchors.verticalCenter: parent.verticalCenter
                active: control.menuArrow
                visible: active
                sourceComponent: SymbolIcon {
                    symbol: "chevron.down"
                    size: 10
                    color: control.contentColor
                }
            }
        }
    }

    background: Rectangle {
        implicitWidth: 72
        implicitHeight: UiStyle.controlHeight
        radius: UiStyle.controlRadius
        color: {
            const base = control.filled ? control.accentFill : control.palette.active.button
            if (!control.enabled)
                return control.filled ? Qt.rgba(base.r, base.g, base.b, 0.45) : base
            if (control.down)
                return Qt.darker(base, 1.15)
            if (control.hovered)
                return control.dark || control.filled ? Qt.lighter(base, 1.12) : Qt.darker(base, 1.04)
            return base
        }
        border.width: control.visualFocus ? 2 : 1
        border.color: control.visualFocus ? (control.filled ? control.palette.active.highlightedText
                                                            : control.palette.active.highlight)
                    : control.filled ? Qt.darker(control.accentFill, 1.2)
                    : control.palette.active.mid
    }
}
