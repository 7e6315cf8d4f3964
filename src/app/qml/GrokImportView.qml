import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lumivane

// The import screen: a toolbar with what the page's observer found and the
// import's actions, the favourites page under it, the browse gallery laid
// over both while it is shown (the page keeps running underneath), the
// upscale sheet and the overrides popover.
Item {
    id: root
    objectName: "grokImportView"
    required property LumivaneApp app
    readonly property GrokImportViewModel viewModel: app.grokImportViewModel
    readonly property bool idle: viewModel.downloadState.kind === Grok.Idle
    // A page that did not load offers nothing to act on: its place says why.
    readonly property bool pageFailed: viewModel.pageStatus === Grok.Failed
    property bool showVideoOverrides: false

    ColumnLayout {
        objectName: "importColumn"
        anchors.fill: parent
        spacing: 0
        // Drawn fully transparent, not hidden, under the browse gallery.
        opacity: root.viewModel.showBrowseGallery ? 0 : 1
        enabled: !root.viewModel.showBrowseGallery

        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 12
            Layout.rightMargin: 8
            Layout.topMargin: 4
            Layout.bottomMargin: 4
            spacing: 4

            StatusLine {
                objectName: "detectedSummary"
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignVCenter
                spacing: 6
                clip: true
                parts: root.viewModel.detectedSummary
            }
            AppToolButton {
                objectName: "browseButton"
                text: "Browse"
                icon.name: Symbols.icon("square.grid.2x2")
                enabled: root.viewModel.detectedCount > 0 && root.idle && !root.pageFailed
                onClicked: root.viewModel.showBrowseGallery = true
            }
            AppToolButton {
                objectName: "upscaleButton"
                text: "Upscale SD (" + root.viewModel.sdOnlyCount + ")"
                icon.name: Symbols.icon("arrow.up.square")
                enabled: root.viewModel.sdOnlyCount > 0 && !root.pageFailed
                onClicked: root.viewModel.prepareUpscaleSheet()
            }
            AppToolButton {
                id: overridesButton
                objectName: "overridesButton"
                text: "Video Overrides"
                icon.name: Symbols.icon("film.stack")
                // The accent colour while the overrides are on, label and icon alike.
                tint: root.viewModel.videoOverridesEnabled ? root.palette.highlight : root.palette.buttonText
                checkable: true
                enabled: !root.pageFailed
                checked: root.showVideoOverrides
                onClicked: root.showVideoOverrides = !root.showVideoOverrides

                VideoOverridesPopover {
                    y: overridesButton.height + 4
                    x: overridesButton.width - width
                    viewModel: root.viewModel
                    visible: root.showVideoOverrides
                    onClosed: root.showVideoOverrides = false
                }
            }
            AppToolButton {
                objectName: "refreshButton"
                text: "Refresh"
                icon.name: Symbols.icon("arrow.clockwise")
                // A run of the closed gallery still needs this page's answers.
                enabled: root.idle && !root.viewModel.runInProgress && !root.pageFailed
                onClicked: root.viewModel.refresh()
            }
        }
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: palette.mid
        }
        GrokWebView {
            Layout.fillWidth: true
            Layout.fillHeight: true
            viewModel: root.viewModel
        }
    }

    // The gallery gets its state once, as it is made: the import may let
    // that state go while the closing gallery is still being torn down.
    Loader {
        objectName: "browseGalleryLoader"
        anchors.fill: parent
        readonly property bool shown: root.viewModel.showBrowseGallery && root.viewModel.browseGallery !== null
        function follow() {
            if (shown)
                setSource("BrowseGalleryView.qml", { app: root.app, browse: root.viewModel.browseGallery })
            else
                setSource("")
        }
        onShownChanged: follow()
        Component.onCompleted: follow()
    }

    UpscaleSheetView {
        viewModel: root.viewModel
        visible: root.viewModel.showUpscaleSheet
        onClosed: root.viewModel.showUpscaleSheet = false
    }
}
