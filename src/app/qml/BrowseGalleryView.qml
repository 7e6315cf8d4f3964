import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lumivane

// The browse gallery over the import screen: the detected posts as a grid
// that tells what the library already has, the selection and its actions
// while browsing, the download's progress, the unlike and upscale runs, and
// the warning before unliking posts that may lack their video.
Pane {
    id: root
    objectName: "browseGallery"
    required property LumivaneApp app
    readonly property GrokImportViewModel importViewModel: app.grokImportViewModel
    readonly property bool browsing: browse.phase === Grok.Browsing
    readonly property real calloutSize: Qt.application.font.pixelSize * 0.92
    padding: 0

    // The gallery's state belongs to the import: a run started here goes on
    // when the gallery closes, and shows again when it opens.
    required property BrowseGalleryViewModel browse

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        // Title, count, and what can be done in this phase.
        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 12
            Layout.rightMargin: 8
            Layout.topMargin: 6
            spacing: 8
            Label {
                text: "Browse Detected Media"
                font.bold: true
                font.pixelSize: Qt.application.font.pixelSize * 1.2
            }
            Label {
                objectName: "browseCount"
                text: browse.count + " items"
                color: palette.placeholderText
                font.pixelSize: root.calloutSize
            }
            Item { Layout.fillWidth: true }
            AppButton {
                objectName: "closeGallery"
                text: "Close"
                onClicked: root.importViewModel.showBrowseGallery = false
            }
        }
        // The actions of the phase, on a row that keeps its height in every
        // phase, so the grid stays where it is when they change.
        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 12
            Layout.rightMargin: 8
            Layout.topMargin: 4
            Layout.preferredHeight: UiStyle.controlHeight
            spacing: 8
            AppButton {
                objectName: "unlikeAllDownloaded"
                // The downloaded posts not unliked yet: one unliked before is never offered again.
                visible: browse.phase === Grok.Done && browse.unlikableDownloadedCount > 0
                enabled: !browse.isUnliking
                text: "Unlike All Downloaded (" + browse.unlikableDownloadedCount + ")"
                onClicked: browse.unlikeAllDownloaded()
            }
            AppButton {
                id: selectButton
                visible: root.browsing
                menuArrow: true
                objectName: "selectMenuButton"
                text: "Select"
                icon.name: Symbols.icon("checkmark.circle")
                onClicked: selectMenu.open()
                AppMenu {
                    id: selectMenu
                    objectName: "selectMenu"
                    y: selectButton.height
                    MenuItem {
                        objectName: "selectAll"
                        text: "Select All (" + browse.count + ")"
                        onTriggered: browse.selectAll()
                    }
                    MenuItem {
                        objectName: "selectAllWithVideos"
                        text: "Select All w/ Videos (" + browse.withVideoCount + ")"
                        enabled: browse.withVideoCount > 0
                        onTriggered: browse.selectAllWithVideos()
                    }
                    MenuItem {
                        objectName: "selectAllWithHDVideos"
                        text: "Select All w/ HD Videos (" + browse.withHDVideoCount + ")"
                        enabled: browse.withHDVideoCount > 0
                        onTriggered: browse.selectAllWithHDVideos()
                    }
                    MenuSeparator {}
                    MenuItem {
                        objectName: "selectAllInLibrary"
                        text: "Select All In Library (" + browse.inLibraryCount + ")"
                        enabled: browse.inLibraryCount > 0
                        onTriggered: browse.selectAllInLibrary()
                    }
                    MenuSeparator {}
                    MenuItem {
                        objectName: "deselectAll"
                        text: "Deselect All"
                        onTriggered: browse.deselectAll()
                    }
                }
            }
            AppButton {
                objectName: "unlikeSelected"
                visible: root.browsing && browse.selectedInLibraryCount >= 1
                enabled: !browse.isUnliking
                text: "Unlike Selected (" + browse.selectedInLibraryCount + ")"
                onClicked: browse.unlikeSelected()
            }
            AppButton {
                objectName: "upscaleSelected"
                visible: root.browsing && browse.selectedSDCount >= 1
                enabled: !browse.isUpscaling
                text: "Upscale SD (" + browse.selectedSDCount + ")"
                icon.name: Symbols.icon("arrow.up.square")
                onClicked: browse.runUpscaleRequests()
            }
            Item { Layout.fillWidth: true }
            AppCheckBox {
                objectName: "autoUnlikeHD"
                visible: root.browsing
                text: "Auto-Unlike HD"
                checked: browse.autoUnlikeHD
                onToggled: browse.autoUnlikeHD = checked
                ToolTip.visible: hovered
                ToolTip.delay: 600
                ToolTip.text: "Automatically unlike items after downloading if they have both an image and HD video"
            }
            AppButton {
                objectName: "downloadSelected"
                visible: root.browsing
                text: "Download Selected (" + browse.selectedCount + ")"
                prominent: true
                enabled: browse.selectedCount > 0
                icon.name: Symbols.icon("arrow.down.circle")
                onClicked: browse.startDownload(root.app.libraryManager.activeLibraryEntry.path || "")
            }
        }
        Rectangle {
            Layout.fillWidth: true
            Layout.topMargin: 6
            implicitHeight: 1
            color: palette.mid
        }

        GridView {
            id: grid
            objectName: "browseGrid"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            // Five flexible columns, 12 apart, with 12 around them.
            leftMargin: 6
            rightMargin: 6
            topMargin: 6
            bottomMargin: 6
            cellWidth: Math.floor((width - leftMargin - rightMargin) / 5)
            cellHeight: cellWidth
            cacheBuffer: cellHeight
            model: browse
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: AppScrollBar {}
            // One Tab stop: the arrows walk the cards.
            activeFocusOnTab: true

            delegate: FocusScope {
                id: cell
                required property var model
                required property int index
                width: grid.cellWidth
                height: grid.cellHeight
                focus: GridView.isCurrentItem
                // A card in view loads its thumbnail; out of view, the load stops.
                Component.onCompleted: browse.loadThumbnail(model.id)
                Component.onDestruction: browse.cancelThumbnail(postId)
                readonly property string postId: model.id

                GalleryItemCard {
                    objectName: "card:" + cell.postId
                    focus: true
                    anchors.fill: parent
                    anchors.margins: 6
                    gallery: browse
                    postId: cell.postId
                    phase: browse.phase
                    item: cell.model
                    onToggleSelect: {
                        grid.currentIndex = cell.index
                        browse.toggleSelection(cell.postId)
                    }
                    onUnlike: browse.unlikeItem(cell.postId)
                }
            }
        }

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: palette.mid
        }
        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 12
            Layout.rightMargin: 8
            Layout.topMargin: 4
            Layout.bottomMargin: 4
            // As tall with the retry button as without it.
            Layout.preferredHeight: UiStyle.controlHeight
            spacing: 8
            StatusLine {
                objectName: "browseFooter"
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignVCenter
                fontSize: root.calloutSize
                parts: browse.footer
            }
            AppButton {
                objectName: "retryFailed"
                visible: browse.phase === Grok.Done && browse.retryableCount > 0
                text: "Retry Failed (" + browse.retryableCount + ")"
                icon.name: Symbols.icon("arrow.clockwise")
                onClicked: browse.retryFailed()
            }
        }
    }

    AppAlert {
        id: warning
        objectName: "unlikeWarning"
        width: 440
        visible: browse.showUnlikeWarning
        closePolicy: Popup.CloseOnEscape
        title: "Some items may have missing videos"
        onRejected: browse.cancelUnlike()
        messageObjectName: "unlikeWarningMessage"
        message: "Some of these items were detected without a video. Videos on grok.com only load when scrolled into view — if you didn't scroll through all your favorites, some items may only have their image. Unliking removes them from your favorites permanently."

        footer: SheetButtons {
            AppButton {
                objectName: "cancelUnlike"
                text: "Cancel"
                DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
            }
            AppButton {
                objectName: "unlikeAnyway"
                text: "Unlike Anyway"
                DialogButtonBox.buttonRole: DialogButtonBox.DestructiveRole
                destructive: true
                onClicked: browse.confirmUnlike()
            }
        }
    }
}
