import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lumivane

// The detail overlay's content: previous and next (arrow keys, no
// wrap-around), the position, the file name, "Done" (Escape), and the
// picture, decoded off the GUI thread, or the video with its controls.
Pane {
    id: root
    objectName: "mediaDetail"
    required property GalleryViewState view
    required property url folderUrl
    readonly property var item: view.selectedItemData
    readonly property string position: view.position
    padding: 0
    focus: true

    Keys.onLeftPressed: view.previous()
    Keys.onRightPressed: view.next()
    Keys.onEscapePressed: view.closeItem()
    Keys.onSpacePressed: {
        if (videoArea.item && videoArea.item.togglePlaying)
            videoArea.item.togglePlaying()
    }
    // Tab stays in the overlay: two stops that take no room, before its
    // first control and after its last, pass the keyboard on round the
    // overlay, to its first control going forward, to its last going back.
    component Wrap: Control {
        focusPolicy: Qt.TabFocus
        onActiveFocusChanged: if (activeFocus) Qt.callLater(root.wrap, focusReason !== Qt.BacktabFocusReason)
    }
    function wrap(forward) {
        const next = forward ? head.nextItemInFocusChain(true) : tail.nextItemInFocusChain(false)
        if (next === head || next === tail)
            root.forceActiveFocus()
        else
            next.forceActiveFocus(forward ? Qt.TabFocusReason : Qt.BacktabFocusReason)
    }
    Keys.onTabPressed: wrap(true)
    Keys.onBacktabPressed: wrap(false)

    background: Rectangle {
        color: palette.window
        radius: 10
        border.color: palette.mid
    }

    Wrap { id: head }
    ColumnLayout {
        anchors.fill: parent
        spacing: 0
        RowLayout {
            Layout.fillWidth: true
            Layout.margins: 10
            spacing: 12
            AppToolButton {
                objectName: "detailPrevious"
                icon.name: Symbols.icon("chevron.left")
                enabled: root.view.canGoPrevious
                onClicked: root.view.previous()
            }
            AppToolButton {
                objectName: "detailNext"
                icon.name: Symbols.icon("chevron.right")
                enabled: root.view.canGoNext
                onClicked: root.view.next()
            }
            Label {
                objectName: "detailPosition"
                visible: root.position !== ""
                text: root.position
                color: palette.placeholderText
            }
            Label {
                objectName: "detailFilename"
                Layout.fillWidth: true
                text: root.item.filename ?? ""
                font.bold: true
                elide: Text.ElideMiddle
            }
            AppButton {
                objectName: "detailDone"
                text: "Done"
                onClicked: root.view.closeItem()
            }
        }
        Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: palette.mid }
        // A video: its player, or a note that the file is missing.
        Loader {
            id: videoArea
            Layout.fillWidth: true
            Layout.fillHeight: true
            visible: active
            active: root.item.hasVideo === true
            // A new player for each item; none once the overlay closes.
            sourceComponent: root.view.detailVideoUrl.toString() !== "" ? player : missing
            Component {
                id: player
                DetailVideoPlayer { source: root.view.detailVideoUrl }
            }
            Component {
                id: missing
                ColumnLayout {
                    objectName: "detailNoVideo"
                    spacing: 8
                    Item { Layout.fillHeight: true }
                    SymbolIcon {
                        Layout.alignment: Qt.AlignHCenter
                        symbol: "play.slash"
                        size: 44
                        color: palette.placeholderText
                    }
                    Label {
                        Layout.alignment: Qt.AlignHCenter
                        text: "No Video"
                        font.bold: true
                        font.pixelSize: Qt.application.font.pixelSize * 1.4
                    }
                    Label {
                        Layout.alignment: Qt.AlignHCenter
                        text: "Video file not found."
                        color: palette.placeholderText
                    }
                    Item { Layout.fillHeight: true }
                }
            }
        }
        // A picture.
        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true
            visible: !videoArea.active
            Image {
                id: picture
                anchors.fill: parent
                anchors.margins: 12
                source: !videoArea.active && root.item.imagePath
                        ? root.folderUrl + "/" + encodeURIComponent(root.item.imagePath) : ""
                asynchronous: true
                cache: false
                autoTransform: true
                fillMode: Image.PreserveAspectFit
            }
            BusyIndicator { anchors.centerIn: parent; running: picture.status === Image.Loading }
            SymbolIcon {
                anchors.centerIn: parent
                visible: picture.status === Image.Error
                symbol: "photo"
                size: 40
                color: palette.placeholderText
            }
        }
    }
    Wrap { id: tail }
}
