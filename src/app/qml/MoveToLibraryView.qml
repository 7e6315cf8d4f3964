import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lumivane

// The move sheet for the selected items: pick a target library, then the
// move's progress, result or failure.
AppSheet {
    id: root
    objectName: "moveSheet"
    required property MoveSession session
    readonly property string phase: session.state.phase

    function defaultAction() {
        if (phase === "picking" && session.targetId !== "")
            session.performMove()
        else if (phase === "done" || phase === "error")
            close()
    }

    modal: true
    anchors.centerIn: Overlay.overlay
    width: 340
    padding: 0
    closePolicy: phase === "moving" ? Popup.NoAutoClose : Popup.CloseOnEscape

    // The sheet holds the keyboard: Return is the default action of each
    // pane, Escape cancels (not while moving), and the arrow keys go to the
    // list of libraries.
    focus: true
    onOpened: panes.forceActiveFocus()
    onPhaseChanged: if (phase !== "picking") panes.forceActiveFocus()

    // One pane by the move's state.
    contentItem: Item {
        id: panes
        focus: true
        Keys.onReturnPressed: root.defaultAction()
        Keys.onEnterPressed: root.defaultAction()
        function toList(by) {
            if (root.phase !== "picking" || targets.count === 0)
                return
            targets.forceActiveFocus()
            targets.step(by)
        }
        Keys.onUpPressed: toList(-1)
        Keys.onDownPressed: toList(1)
        implicitWidth: 340
        implicitHeight: picking.visible ? picking.implicitHeight
                      : moving.visible ? moving.implicitHeight
                      : done.visible ? done.implicitHeight : failed.implicitHeight

        // Picking a target.
        ColumnLayout {
            id: picking
            visible: root.phase === "picking"
            width: parent.width
            spacing: 0
            Label {
                objectName: "moveTitle"
                Layout.margins: 12
                text: ScreenText.moveTitle(root.session.itemCount)
                font.bold: true
            }
            Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: palette.mid }
            // With no other library the list is empty; it says why.
            Label {
                objectName: "noMoveTarget"
                visible: targets.count === 0
                Layout.fillWidth: true
                Layout.margins: 16
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
                text: "There is no other library to move to. Add one from the library list in the sidebar."
                color: palette.placeholderText
            }
            ListView {
                id: targets
                objectName: "moveTargets"
                Layout.fillWidth: true
                Layout.preferredHeight: Math.min(contentHeight, 200)
                clip: true
                model: root.session.targets
                // One Tab stop, chosen like radio buttons: the arrows move
                // and choose (the first press the row with the ring), Space
                // chooses the row with the ring.
                activeFocusOnTab: true
                keyNavigationEnabled: false
                function choose(row) {
                    if (row < 0 || row >= count)
                        return
                    currentIndex = row
                    root.session.targetId = model[row].id
                }
                function step(by) { choose(root.session.targetId === "" ? currentIndex : currentIndex + by) }
                Keys.onUpPressed: step(-1)
                Keys.onDownPressed: step(1)
                Keys.onSpacePressed: choose(currentIndex)
                delegate: ItemDelegate {
                    id: target
                    required property var modelData
                    required property int index
                    readonly property bool chosen: modelData.id === root.session.targetId
                    objectName: "target:" + modelData.name
                    width: ListView.view.width
                    leftPadding: 12
                    rightPadding: 12
                    focusPolicy: Qt.NoFocus
                    onClicked: targets.choose(index)
                    FocusRing {
                        anchors.leftMargin: 6
                        anchors.rightMargin: 6
                        shown: targets.activeFocus && target.ListView.isCurrentItem
                    }
                    // The chosen library: tinted with the accent, its mark filled.
                    background: Rectangle {
                        readonly property color accent: target.palette.highlight
                        anchors.fill: parent
                        anchors.leftMargin: 6
                        anchors.rightMargin: 6
                        radius: UiStyle.controlRadius
                        color: Qt.rgba(accent.r, accent.g, accent.b, target.chosen ? 0.18 : target.hovered ? 0.07 : 0)
                        border.width: target.chosen ? 1 : 0
                        border.color: accent
                    }
                    contentItem: RowLayout {
                        spacing: 8
                        SymbolIcon { symbol: "folder"; color: palette.placeholderText }
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 0
                            Label {
                                Layout.fillWidth: true
                                text: target.modelData.name
                                font.weight: target.chosen ? Font.DemiBold : Font.Normal
                                elide: Text.ElideRight
                            }
                            Label {
                                Layout.fillWidth: true
                                text: ScreenText.abbreviatedPath(target.modelData.path)
                                font.pixelSize: Qt.application.font.pixelSize * 0.85
                                color: palette.placeholderText
                                elide: Text.ElideMiddle
                            }
                        }
                        SymbolIcon {
                            symbol: target.chosen ? "checkmark.circle.fill" : "circle"
                            color: target.chosen ? palette.highlight : palette.placeholderText
                        }
                    }
                }
            }
            Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: palette.mid }
            RowLayout {
                Layout.margins: 12
                Layout.alignment: Qt.AlignRight
                AppButton {
                    objectName: "moveCancel"
                    text: "Cancel"
                    onClicked: root.close()
                }
                AppButton {
                    objectName: "moveButton"
                    text: "Move"
                    prominent: true
                    enabled: root.session.targetId !== ""
                    onClicked: root.session.performMove()
                }
            }
        }

        // Moving.
        ColumnLayout {
            id: moving
            visible: root.phase === "moving"
            width: parent.width
            spacing: 12
            Item { implicitHeight: 28 }
            BusyIndicator { Layout.alignment: Qt.AlignHCenter; running: root.phase === "moving" }
            Label {
                objectName: "movingText"
                Layout.alignment: Qt.AlignHCenter
                text: ScreenText.movingProgress(root.session.state.completed, root.session.state.total)
                color: palette.placeholderText
            }
            Item { implicitHeight: 28 }
        }

        // Done.
        ColumnLayout {
            id: done
            visible: root.phase === "done"
            width: parent.width
            spacing: 12
            Item { implicitHeight: 18 }
            SymbolIcon { Layout.alignment: Qt.AlignHCenter; symbol: "checkmark.circle.fill"; size: 40; color: UiStyle.green }
            Label {
                objectName: "movedLine"
                Layout.alignment: Qt.AlignHCenter
                text: ScreenText.movedLine(root.session.state.result.moved)
                font.bold: true
            }
            Label {
                objectName: "tagsPreservedLine"
                Layout.alignment: Qt.AlignHCenter
                text: ScreenText.tagsPreservedLine(root.session.state.result.tagsPreserved)
                visible: text !== ""
                color: palette.placeholderText
            }
            Label {
                objectName: "skippedLine"
                Layout.alignment: Qt.AlignHCenter
                text: ScreenText.skippedLine(root.session.state.result.skipped)
                visible: text !== ""
                color: palette.placeholderText
            }
            AppButton {
                objectName: "moveDone"
                Layout.alignment: Qt.AlignHCenter
                text: "Done"
                prominent: true
                onClicked: root.close()
            }
            Item { implicitHeight: 18 }
        }

        // Failed.
        ColumnLayout {
            id: failed
            visible: root.phase === "error"
            width: parent.width
            spacing: 12
            Item { implicitHeight: 18 }
            SymbolIcon { Layout.alignment: Qt.AlignHCenter; symbol: "exclamationmark.triangle.fill"; size: 40; color: UiStyle.red }
            Label { Layout.alignment: Qt.AlignHCenter; text: "Move failed"; font.bold: true }
            MessageText {
                objectName: "moveError"
                Layout.fillWidth: true
                Layout.leftMargin: 30
                Layout.rightMargin: 30
                text: root.session.state.message
            }
            AppButton {
                objectName: "moveErrorDone"
                Layout.alignment: Qt.AlignHCenter
                text: "Done"
                prominent: true
                onClicked: root.close()
            }
            Item { implicitHeight: 18 }
        }
    }
}
