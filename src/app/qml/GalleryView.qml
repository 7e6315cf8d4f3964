import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lumivane

// The gallery: a header (the tag view's way back, the count, the sort), the
// grid of tiles built row by row as they scroll into view, and the detail
// overlay.
Pane {
    id: root
    objectName: "galleryView"
    required property LumivaneApp app
    readonly property LibraryViewModel gallery: app.libraryViewModel
    readonly property var settings: app.settingsViewModel.settings
    readonly property bool tagView: gallery.currentView.kind === Gallery.Tag
    readonly property int count: gallery.filteredModel.count
    readonly property bool searching: gallery.searchText !== ""
    padding: 0

    // Ctrl+F: the search field, its text selected.
    Shortcut {
        sequence: StandardKey.Find
        enabled: root.visible
        onActivated: search.focusField()
    }

    GalleryViewState {
        id: viewState
        gallery: root.gallery
        settings: root.app.settingsViewModel
        folderUrl: root.app.libraryManager.activeFolderUrl
    }
    GalleryRowModel {
        id: rows
        source: root.gallery.filteredModel
        columns: root.settings.gridColumns
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 12
            Layout.rightMargin: 12
            Layout.topMargin: 8
            Layout.bottomMargin: 8
            spacing: 8
            AppToolButton {
                objectName: "backToTags"
                visible: root.tagView
                text: "Tags"
                icon.name: Symbols.icon("chevron.left")
                onClicked: root.gallery.showView(Gallery.Tags, "")
            }
            Label {
                objectName: "galleryTagName"
                visible: root.tagView
                text: root.gallery.currentView.tagName
                font.weight: Font.DemiBold  // Medium falls back to regular where a font has no medium face
            }
            Label { visible: root.tagView; text: "·"; color: palette.placeholderText }
            Label {
                objectName: "galleryCount"
                text: root.count + " items"
                color: palette.placeholderText
            }
            Item { Layout.fillWidth: true }
            SearchField {
                id: search
                Layout.preferredWidth: 240
                fieldObjectName: "gallerySearch"
                clearObjectName: "gallerySearchClear"
                placeholderText: "Search names and tags"
                text: root.gallery.searchText
                onEdited: text => root.gallery.searchText = text
            }
            Label { text: "Sort"; color: palette.placeholderText; Layout.leftMargin: 4 }
            Row {
                ButtonGroup { id: sortGroup }
                AppButton {
                    objectName: "sortDate"
                    text: "Date"
                    checkable: true
                    checked: root.gallery.sortField === Gallery.Date
                    ButtonGroup.group: sortGroup
                    onClicked: root.gallery.sortField = Gallery.Date
                }
                AppButton {
                    objectName: "sortName"
                    text: "Name"
                    checkable: true
                    checked: root.gallery.sortField === Gallery.Name
                    ButtonGroup.group: sortGroup
                    onClicked: root.gallery.sortField = Gallery.Name
                }
            }
            AppToolButton {
                objectName: "sortDirection"
                readonly property bool descending: root.gallery.sortDirection === Gallery.Desc
                icon.name: Symbols.icon(descending ? "arrow.down" : "arrow.up")
                onClicked: root.gallery.sortDirection = descending ? Gallery.Asc : Gallery.Desc
                toolTip: descending ? "Descending" : "Ascending"
            }
        }
        Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: palette.mid }

        // Nothing in this view.
        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true
            visible: root.count === 0
            ColumnLayout {
                objectName: "galleryEmpty"
                anchors.centerIn: parent
                spacing: 8
                SymbolIcon {
                    Layout.alignment: Qt.AlignHCenter
                    symbol: "photo.on.rectangle.angled"
                    size: 44
                    color: palette.placeholderText
                }
                Label {
                    Layout.alignment: Qt.AlignHCenter
                    text: root.searching ? "No Results" : "No Items"
                    font.bold: true
                    font.pixelSize: Qt.application.font.pixelSize * 1.4
                }
                Label {
                    objectName: "galleryEmptyText"
                    Layout.alignment: Qt.AlignHCenter
                    Layout.maximumWidth: root.width - 48
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    textFormat: Text.PlainText
                    text: root.searching ? "No items in this view match \u201c" + root.gallery.searchText + "\u201d."
                                         : "No media items match the current filter."
                    color: palette.placeholderText
                }
            }
        }

        // The grid, one row of tiles at a time.
        ListView {
            id: grid
            objectName: "galleryGrid"
            Layout.fillWidth: true
            Layout.fillHeight: true
            visible: root.count > 0
            clip: true
            model: rows
            spacing: 12
            topMargin: 12
            bottomMargin: 12
            cacheBuffer: 400
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: AppScrollBar {}
            readonly property real inset: 12
            readonly property real columnWidth:
                Math.max(10, (width - 2 * inset - 16 - (rows.columns - 1) * 12) / rows.columns)

            // The place kept across list changes and resizes: the first item
            // of the top row in view, and how far the view is into that row.
            // It is noted as the user scrolls and just before the list
            // changes, and held while the view lays itself out again.
            property string anchorId: ""
            property real anchorOffset: 0
            property bool holding: false
            function noteAnchor() {
                if (holding || fixPending)  // the view is between two layouts: keep the place noted before
                    return
                if (atYBeginning) {  // at the top it stays at the top, new items and all
                    anchorId = ""
                    return
                }
                const top = itemAt(inset, contentY + 1)
                if (top && top.tiles.length > 0) {
                    // The item kept stays the same while its row is on top,
                    // so changes in a row keep following one item.
                    if (!top.tiles.some(tile => tile.id === anchorId))
                        anchorId = top.tiles[0].id
                    anchorOffset = (contentY - top.y) / Math.max(1, top.height)
                }
            }
            function hold() {
                noteAnchor()
                holding = true
                Qt.callLater(restoreAnchor)
            }
            function restoreAnchor() {
                const row = anchorId === "" ? -1 : rows.rowOfItem(anchorId)
                if (row >= 0) {
                    positionViewAtIndex(row, ListView.Beginning)
                    const top = itemAt(inset, contentY + 1)
                    if (top) {
                        const lowest = originY - topMargin
                        const highest = Math.max(lowest, originY + contentHeight + bottomMargin - height)
                        contentY = Math.max(lowest, Math.min(highest, top.y + anchorOffset * top.height))
                    }
                }
                holding = false
                noteAnchor()  // the view may have moved while it was held
            }
            // Rows above the top one change height as their pictures' ratios
            // arrive, which pushes everything under them down; put the top
            // row back where it was. Not while the user drags or flicks: the
            // place is noted afresh as the view moves then.
            property bool fixPending: false
            function rowResized() {
                if (!fixPending && !holding && anchorId !== "") {
                    fixPending = true
                    Qt.callLater(fixDrift)
                }
            }
            function fixDrift() {
                fixPending = false
                if (holding || moving || anchorId === "")
                    return
                forceLayout()  // read the rows where they are now, not where the last frame had them
                const top = itemAtIndex(rows.rowOfItem(anchorId))
                if (!top)
                    return
                const lowest = originY - topMargin
                const highest = Math.max(lowest, originY + contentHeight + bottomMargin - height)
                const wanted = Math.max(lowest, Math.min(highest, top.y + anchorOffset * top.height))
                if (Math.abs(wanted - contentY) > 0.5)
                    contentY = wanted
            }
            onContentYChanged: noteAnchor()
            onColumnWidthChanged: {
                if (!holding && anchorId !== "") {
                    holding = true
                    Qt.callLater(restoreAnchor)
                }
            }
            Connections {
                target: root.gallery.filteredModel
                function onRowsAboutToBeInserted() { grid.hold() }
                function onRowsAboutToBeRemoved() { grid.hold() }
                function onRowsAboutToBeMoved() { grid.hold() }
                function onLayoutAboutToBeChanged() { grid.hold() }
            }

            delegate: Row {
                id: row
                required property var tiles
                required property real heightFactor
                x: grid.inset
                spacing: 12
                height: grid.columnWidth * heightFactor
                onHeightChanged: grid.rowResized()
                // One tile per place in the row: a place keeps its tile when
                // the list changes and only takes the new item's fields.
                Repeater {
                    model: row.tiles.length
                    delegate: GalleryItemView {
                        required property int index
                        tile: row.tiles[index]
                        view: viewState
                        gallery: root.gallery
                        folderUrl: root.app.libraryManager.activeFolderUrl
                        showFilename: root.settings.showFilenames
                        muteVideo: root.settings.muteInlineVideos
                        width: grid.columnWidth
                        height: width / ratio
                        onAspectRatioDetected: (id, ratio) => rows.setAspectRatio(id, ratio)
                    }
                }
            }
        }
    }

    // The detail overlay: a click on the dimmed background closes it.
    Rectangle {
        anchors.fill: parent
        visible: viewState.selectedItemId !== ""
        color: Qt.rgba(0, 0, 0, 0.4)
        MouseArea { anchors.fill: parent; onClicked: viewState.closeItem() }
        Loader {
            anchors.centerIn: parent
            width: parent.width - 48
            height: parent.height - 48
            active: parent.visible
            sourceComponent: MediaDetailView {
                view: viewState
                folderUrl: root.app.libraryManager.activeFolderUrl
                Component.onCompleted: forceActiveFocus()
            }
        }
    }
}
