import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lumivane

// The terms-of-use sheet: only its buttons close it. Escape declines (the
// application ends, nothing stored), Return accepts.
AppSheet {
    id: root
    objectName: "termsSheet"
    required property LumivaneApp app

    modal: true
    visible: app.showTerms
    closePolicy: Popup.NoAutoClose
    anchors.centerIn: Overlay.overlay
    width: Math.min(640, Overlay.overlay ? Overlay.overlay.width : 640)
    height: Math.min(520, Overlay.overlay ? Overlay.overlay.height : 520)
    padding: 24

    // The sheet holds the keyboard: Escape declines, Return accepts.
    focus: true
    onOpened: content.forceActiveFocus()

    contentItem: ColumnLayout {
        id: content
        spacing: 12
        focus: true
        Keys.onEscapePressed: root.app.declineTerms()
        Keys.onReturnPressed: root.app.acceptTerms()
        Keys.onEnterPressed: root.app.acceptTerms()
        ColumnLayout {
            spacing: 2
            Label {
                text: "Terms of Use"
                font.bold: true
                font.pixelSize: Qt.application.font.pixelSize * 1.6
            }
            Label {
                text: "Please read and accept before continuing"
                color: palette.placeholderText
            }
        }
        Frame {
            Layout.fillWidth: true
            Layout.fillHeight: true
            padding: 1
            background: Rectangle {
                color: palette.base
                border.color: palette.mid
                border.width: 1
            }
            ScrollView {
                id: scroll
                anchors.fill: parent
                ScrollBar.vertical: AppScrollBar {
                    parent: scroll
                    x: scroll.mirrored ? 0 : scroll.width - width
                    y: scroll.topPadding
                    height: scroll.availableHeight
                }
                TextArea {
                    objectName: "termsText"
                    readOnly: true
                    selectByMouse: true
                    wrapMode: TextEdit.Wrap
                    padding: 24
                    text: root.app.termsDocument
                    background: null
                }
            }
        }
        RowLayout {
            Layout.alignment: Qt.AlignRight
            spacing: 8
            AppButton {
                objectName: "declineButton"
                text: "Decline"
                onClicked: root.app.declineTerms()
            }
            AppButton {
                objectName: "acceptButton"
                text: "I Accept"
                prominent: true
                onClicked: root.app.acceptTerms()
            }
        }
    }
}
