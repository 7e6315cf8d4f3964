import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lumivane

// The upscale sheet: the SD videos that can be upscaled, each request's
// state, and the start, the HD recheck and Close.
AppSheet {
    id: root
    objectName: "upscaleSheet"
    required property GrokImportViewModel viewModel
    readonly property bool busy: viewModel.isUpscaling || viewModel.isRechecking
    parent: Overlay.overlay
    anchors.centerIn: parent
    width: 460
    height: Math.min(520, parent ? parent.height - 80 : 520)
    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape
    padding: 16

    contentItem: ColumnLayout {
        spacing: 10
        Label {
            text: "Upscale SD Videos"
            font.bold: true
            font.pixelSize: Qt.application.font.pixelSize * 1.2
        }
        StatusLine {
            objectName: "upscaleSummary"
            Layout.fillWidth: true
            parts: root.viewModel.upscaleSummary
        }
        Row {
            objectName: "recheckFound"
            visible: root.viewModel.recheckFoundCount > 0
            spacing: 4
            SymbolIcon { symbol: "arrow.up.circle.fill"; color: UiStyle.green; anchors.verticalCenter: parent.verticalCenter }
            Label { text: root.viewModel.recheckFoundCount + " HD now available"; color: UiStyle.green }
        }
        Frame {
            Layout.fillWidth: true
            Layout.fillHeight: true
            padding: 1
            ListView {
                id: list
                objectName: "upscaleList"
                anchors.fill: parent
                clip: true
                model: root.viewModel.upscaleItems
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: AppScrollBar {}
                delegate: ItemDelegate {
                    id: row
                    required property var model
                    required property string videoId
                    required property int status
                    required property bool hdAvailable
                    readonly property BrowseGalleryViewModel posts: root.viewModel.upscalePosts
                    width: ListView.view.width
                    hoverEnabled: false
                    readonly property string postId: model.id
                    Component.onCompleted: posts.loadThumbnail(postId)
                    Component.onDestruction: posts.cancelThumbnail(postId)
                    contentItem: RowLayout {
                        spacing: 8
                        // The post's picture, so the video is known by sight.
                        Rectangle {
                            Layout.preferredWidth: 40
                            Layout.preferredHeight: 40
                            radius: 4
                            color: palette.alternateBase
                            border.color: palette.mid
                            BrowseThumbnail {
                                objectName: "upscaleThumbnail"
                                anchors.fill: parent
                                gallery: row.posts
                                postId: row.postId
                                radius: 4
                            }
                        }
                        Label {
                            Layout.fillWidth: true
                            text: row.videoId
                            font.family: "monospace"
                            elide: Text.ElideMiddle
                        }
                        SymbolIcon {
                            visible: row.hdAvailable || row.status === Grok.Success || row.status === Grok.Failed
                            symbol: row.hdAvailable ? "arrow.up.circle.fill"
                                  : row.status === Grok.Success ? "checkmark.circle.fill" : "xmark.circle.fill"
                            color: row.hdAvailable || row.status === Grok.Success ? UiStyle.green : UiStyle.red
                            size: 12
                        }
                        Label {
                            objectName: "upscaleRowStatus"
                            text: row.hdAvailable ? "HD available"
                                : row.status === Grok.Pending ? "Pending"
                                : row.status === Grok.Requesting ? "Sending..."
                                : row.status === Grok.Success ? "Sent" : "Failed"
                            color: row.status === Grok.Pending && !row.hdAvailable ? palette.placeholderText
                                 : row.status === Grok.Requesting && !row.hdAvailable ? UiStyle.orange
                                 : row.hdAvailable || row.status === Grok.Success ? UiStyle.green : UiStyle.red
                            font.pixelSize: Qt.application.font.pixelSize * 0.85
                        }
                    }
                }
            }
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            AppButton {
                objectName: "startUpscale"
                visible: !root.busy && root.viewModel.upscalePendingCount > 0
                text: "Start Upscale (" + root.viewModel.upscalePendingCount + ")"
                prominent: true
                onClicked: root.viewModel.runUpscaleRequests()
            }
            AppButton {
                objectName: "recheckHD"
                visible: !root.busy && root.viewModel.upscaleSentCount > 0
                text: "Recheck HD (" + root.viewModel.upscaleSentCount + ")"
                onClicked: root.viewModel.recheckHD()
            }
            BusyIndicator {
                visible: root.viewModel.isRechecking
                running: visible
                Layout.preferredWidth: 20
                Layout.preferredHeight: 20
                padding: 0
            }
            Label {
                visible: root.viewModel.isRechecking
                text: "Checking..."
            }
            Item { Layout.fillWidth: true }
            AppButton {
                objectName: "closeUpscaleSheet"
                text: "Close"
                onClicked: root.viewModel.showUpscaleSheet = false
            }
        }
    }
}
