import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lumivane

// The gallery: a header (the tag view's way back, the count, the search, the
// sort), the grid of tiles built row by row as they scroll into view and
// walked by keyboard, the tiles' menu, and the detail overlay. Files dropped
// on it are copied into the library.
Pane {
    id: root
    objectName: "galleryView"
    required property LumivaneApp app
    readonly property LibraryViewModel gallery: app.libraryViewModel
    readonly property var settings: app.settingsViewModel.settings
    readonly property bool tagView: gallery.currentView.kind === Gallery.Tag
    readonly property int count: gallery.filteredModel.count
    readonly property bool searching: gallery.searchText !== ""
    readonly property DesktopFiles desktop: app.desktopFiles
    readonly property ItemTrash trash: app.itemTrash
    // "Move to..." for these items (the move sheet lives with the window).
    signal moveRequested(var ids)
    padding: 0

    // The actions on items, from the keyboard and the tiles' menu alike.
    function manageTags(ids) {
        if (ids.length === 0)
            return
        tagSheet.setSource("TagModalView.qml", { app: root.app, selectedIds: ids })  // its type read on first use
        tagSheet.active = true
    }
    function askToTrash(ids) {
        if (ids.length === 0 || root.trash.busy)
            return
        const alert = trashAlertOnDemand.get()
        alert.ids = ids
        alert.counts = root.trash.describe(ids)
        alert.open()
    }
    function openMenu(id, item, x, y) {
        viewState.focusItem(id)
        const menu = tileMenuOnDemand.get()
        menu.ids = viewState.targetIds(id)
        menu.tile = item.tile
        menu.popup(item, x, y)
    }

    // Ctrl+F: the search field, its text selected.
    Shortcut {
        sequence: StandardKey.Find
        enabled: root.visible
        onActivated: search.focusField()
    }

    GalleryViewState {
        objectName: "galleryViewState"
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
                text: root.gallery.loading ? "" : root.count + " items"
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

        // Nothing in this view (not said while the library's items or a
        // search's answer are on their way).
        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true
            visible: root.count === 0
            // Said once the wait is long enough to notice; it does not
            // move, so the window draws nothing more while the items load.
            Label {
                objectName: "galleryLoading"
                anchors.centerIn: parent
                visible: root.gallery.loading && loadingShown.done
                text: "Loading\u2026"
                color: palette.placeholderText
                Timer {
                    id: loadingShown
                    property bool done: false
                    interval: 400
                    running: root.gallery.loading
                    onRunningChanged: if (running) done = false
                    onTriggered: done = true
                }
            }
            ColumnLayout {
                visible: !root.gallery.loading && !(root.searching && root.gallery.searchPending)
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
            activeFocusOnTab: true  // not focus: true, which would take the keyboard from a sheet open over the window
            keyNavigationEnabled: false  // the keys below move the focus tile by tile
            // The ring shows once the keyboard moved; a click puts the place
            // on its tile quietly.
            property bool showFocus: false
            Accessible.role: Accessible.List
            Accessible.name: "Gallery"

            // Rows that fit the view, for Page Up and Page Down.
            function rowsPerPage() {
                const rowHeight = columnWidth / 0.674 + spacing
                return Math.max(1, Math.floor(height / rowHeight))
            }
            function focusFirstInView() {
                const top = itemAt(inset, contentY + Math.min(height / 3, 40))
                if (top && top.tiles.length > 0)
                    viewState.focusItem(top.tiles[0].id)
                else
                    viewState.focusIndex(0)
            }
            function moveFocus(target) {
                viewState.focusIndex(target)
                showFocus = true
                if (viewState.focusedIndex >= 0)
                    positionViewAtIndex(rows.rowOf(viewState.focusedIndex), ListView.Contain)
            }
            function menuForFocused() {
                if (viewState.focusedIndex < 0)
                    focusFirstInView()
                positionViewAtIndex(rows.rowOf(viewState.focusedIndex), ListView.Contain)
                forceLayout()
                const row = itemAtIndex(rows.rowOf(viewState.focusedIndex))
                const tile = row ? row.tileOf(viewState.focusedId) : null
                if (tile)
                    root.openMenu(viewState.focusedId, tile, tile.width / 2, tile.height / 2)
            }
            Keys.onPressed: event => {
                const n = root.count
                const at = viewState.focusedIndex
                const columns = rows.columns
                const plain = (event.modifiers & (Qt.ControlModifier | Qt.AltModifier | Qt.MetaModifier)) === 0
                const moveKeys = [Qt.Key_Left, Qt.Key_Right, Qt.Key_Up, Qt.Key_Down, Qt.Key_PageUp,
                                  Qt.Key_PageDown, Qt.Key_Home, Qt.Key_End]
                if (moveKeys.indexOf(event.key) >= 0 && n > 0) {
                    event.accepted = true
                    if (at < 0) {  // the first key puts the place on the top tile in view
                        focusFirstInView()
                        moveFocus(viewState.focusedIndex)
                        return
                    }
                    const page = columns * rowsPerPage()
                    const lastRow = rows.rowOf(n - 1)
                    switch (event.key) {
                    case Qt.Key_Left: moveFocus(at - 1); break
                    case Qt.Key_Right: moveFocus(at + 1); break
                    case Qt.Key_Up: moveFocus(at - columns >= 0 ? at - columns : at); break
                    case Qt.Key_Down:
                        // Into the last, shorter row: its last tile.
                        moveFocus(at + columns < n ? at + columns : (rows.rowOf(at) < lastRow ? n - 1 : at))
                        break
                    case Qt.Key_PageUp: moveFocus(Math.max(at % columns, at - page)); break
                    case Qt.Key_PageDown: moveFocus(Math.min(n - 1, at + page)); break
                    case Qt.Key_Home: moveFocus(0); break
                    case Qt.Key_End: moveFocus(n - 1); break
                    }
                    return
                }
                if ((event.key === Qt.Key_Return || event.key === Qt.Key_Enter || event.key === Qt.Key_Space)
                        && plain) {
                    event.accepted = true
                    if (at < 0)
                        focusFirstInView()
                    viewState.activateFocused(event.key === Qt.Key_Space)
                    return
                }
                if (event.key === Qt.Key_A && (event.modifiers & Qt.ControlModifier)) {
                    event.accepted = true
                    root.gallery.selectionMode = true
                    root.gallery.selectAll()
                    return
                }
                if (event.key === Qt.Key_C && (event.modifiers & Qt.ControlModifier)) {
                    event.accepted = true
                    root.desktop.copy(viewState.targetIds())
                    return
                }
                if (event.key === Qt.Key_Menu || (event.key === Qt.Key_F10 && (event.modifiers & Qt.ShiftModifier))) {
                    event.accepted = true
                    menuForFocused()
                    return
                }
                if (event.key === Qt.Key_Escape && root.gallery.selectionMode) {
                    event.accepted = true
                    root.gallery.clearSelection()
                    return
                }
                if (!plain)
                    return
                if (event.key === Qt.Key_H) {
                    event.accepted = true
                    root.gallery.hideOrShow(viewState.targetIds())
                } else if (event.key === Qt.Key_T) {
                    event.accepted = true
                    root.manageTags(viewState.targetIds())
                } else if (event.key === Qt.Key_Delete) {
                    event.accepted = true
                    root.askToTrash(viewState.targetIds())
                }
            }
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
                let top = topRow()
                if (!top && !layingOut) {
                    // Moved in one step to where no row is made yet (a jump):
                    // make the rows there now, before any of them changes.
                    layingOut = true
                    forceLayout()
                    layingOut = false
                    top = topRow()
                }
                if (top && top.tiles.length > 0) {
                    // The item kept stays the same while its row is on top,
                    // so changes in a row keep following one item.
                    if (!top.tiles.some(tile => tile.id === anchorId))
                        anchorId = top.tiles[0].id
                    anchorOffset = (contentY - top.y) / Math.max(1, top.height)
                }
            }
            property bool layingOut: false
            // The first row in view; the top edge may lie in the space
            // between two rows.
            function topRow() {
                return itemAt(inset, contentY + 1) || itemAt(inset, contentY + 1 + spacing)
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
                function tileOf(id) {
                    for (let i = 0; i < places.count; ++i) {
                        const tile = places.itemAt(i)
                        if (tile && tile.tile.id === id)
                            return tile
                    }
                    return null
                }
                x: grid.inset
                spacing: 12
                height: grid.columnWidth * heightFactor
                onHeightChanged: grid.rowResized()
                // One tile per place in the row: a place keeps its tile when
                // the list changes and only takes the new item's fields.
                Repeater {
                    id: places
                    model: row.tiles.length
                    delegate: GalleryItemView {
                        id: tileView
                        required property int index
                        tile: row.tiles[index]
                        keyboardFocus: grid.showFocus && grid.activeFocus && viewState.focusedId === tile.id
                        view: viewState
                        gallery: root.gallery
                        folderUrl: root.app.libraryManager.activeFolderUrl
                        showFilename: root.settings.showFilenames
                        muteVideo: root.settings.muteInlineVideos
                        width: grid.columnWidth
                        height: width / ratio
                        onAspectRatioDetected: (id, ratio) => rows.setAspectRatio(id, ratio)
                        onTapped: {
                            grid.showFocus = false
                            grid.forceActiveFocus()
                            viewState.focusItem(tile.id)
                        }
                        onContextMenuRequested: (x, y) => {
                            grid.forceActiveFocus()
                            root.openMenu(tile.id, tileView, x, y)
                        }
                        onDragStarted: dragUrls = root.desktop.fileUrls(viewState.targetIds(tile.id))
                    }
                }
            }
        }
    }

    // A tile's menu: it acts on the selection when the tile is part of it,
    // else on the tile alone.
    OnDemand {
        id: tileMenuOnDemand
        sourceComponent: AppMenu {
            id: tileMenu
            objectName: "tileMenu"
            property var ids: []
            property var tile: ({})
            readonly property bool many: ids.length > 1
            readonly property bool hidden: ids.length > 0 && root.gallery.allHidden(ids)
            MenuItem {
                objectName: "menuOpen"
                text: "Open"
                // Each item in its own window: a few at a time.
                enabled: tileMenu.ids.length <= 20
                onTriggered: tileMenu.ids.forEach(id => root.desktop.open(id))
            }
            MenuItem {
                objectName: "menuOpenVideo"
                text: "Open Video"
                enabled: tileMenu.tile.hasVideo === true && tileMenu.ids.length <= 20
                onTriggered: tileMenu.ids.forEach(id => root.desktop.openVideo(id))
            }
            MenuItem {
                objectName: "menuShowInFolder"
                text: "Show in Folder"
                onTriggered: root.desktop.showInFolder(tileMenu.ids)
            }
            MenuItem {
                objectName: "menuCopy"
                text: "Copy"
                onTriggered: root.desktop.copy(tileMenu.ids)
            }
            MenuSeparator {}
            MenuItem {
                objectName: "menuHide"
                text: tileMenu.hidden ? "Show" : "Hide"
                onTriggered: root.gallery.hideOrShow(tileMenu.ids)
            }
            MenuItem {
                objectName: "menuTags"
                text: "Manage Tags..."
                onTriggered: root.manageTags(tileMenu.ids)
            }
            MenuItem {
                objectName: "menuMove"
                text: "Move to..."
                enabled: root.app.quickTagBar.canMove
                onTriggered: root.moveRequested(tileMenu.ids)
            }
            MenuSeparator {}
            MenuItem {
                objectName: "menuTrash"
                text: "Move to Trash"
                enabled: !root.trash.busy
                onTriggered: root.askToTrash(tileMenu.ids)
            }
        }
    }

    // The question before items go to the trash, made when first asked.
    OnDemand {
        id: trashAlertOnDemand
        Component.onCompleted: setSource("TrashAlert.qml", { trash: root.trash })
        Connections {
            target: trashAlertOnDemand.item
            function onClosed() { grid.forceActiveFocus() }
        }
    }

    // The tag editor for the keyboard's and the menu's items, made afresh
    // each time; the selection it worked on ends with it.
    Loader {
        id: tagSheet
        active: false
        onLoaded: item.open()
        Connections {
            target: tagSheet.item
            function onClosed() {
                tagSheet.active = false
                if (root.gallery.selectionMode)
                    root.gallery.clearSelection()
                grid.forceActiveFocus()
            }
        }
    }

    // What happened to the last trash, and the copy of dropped files.
    ColumnLayout {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 16
        spacing: 8
        z: 2
        Toast {
            objectName: "trashError"
            Layout.alignment: Qt.AlignHCenter
            Layout.maximumWidth: root.width - 32
            symbol: "exclamationmark.triangle.fill"
            symbolColor: UiStyle.red
            message: root.trash.errorMessage
            onDismissed: root.trash.dismissError()
        }
        Toast {
            objectName: "undoTrash"
            Layout.alignment: Qt.AlignHCenter
            Layout.maximumWidth: root.width - 32
            symbol: "trash"
            message: root.trash.canUndo ? root.trash.undoMessage : ""
            actionText: "Undo"
            onAction: root.trash.undo()
            onDismissed: root.trash.dismissUndo()
        }
        Toast {
            objectName: "dropProgress"
            Layout.alignment: Qt.AlignHCenter
            Layout.maximumWidth: root.width - 32
            symbol: "square.and.arrow.down"
            message: root.desktop.importing
                     ? "Copying " + root.desktop.importDone + " of " + root.desktop.importTotal + " files into the library..."
                     : root.desktop.importMessage
            progress: root.desktop.importing && root.desktop.importTotal > 0
                      ? root.desktop.importDone / root.desktop.importTotal : -1
            actionText: root.desktop.importing ? "Cancel" : ""
            onAction: root.desktop.cancelImport()
            dismissable: !root.desktop.importing
            onDismissed: root.desktop.dismissImportMessage()
        }
        Toast {
            objectName: "desktopError"
            Layout.alignment: Qt.AlignHCenter
            Layout.maximumWidth: root.width - 32
            symbol: "exclamationmark.triangle.fill"
            symbolColor: UiStyle.red
            message: root.desktop.errorMessage
            onDismissed: root.desktop.dismissError()
        }
    }

    // Files and folders dropped from other programs are copied into the library.
    DropArea {
        id: dropIn
        objectName: "galleryDrop"
        anchors.fill: parent
        keys: ["text/uri-list"]
        onEntered: drag => {
            // A tile dragged within the window is not a drop of new files.
            if (drag.source || !drag.hasUrls)
                drag.accepted = false
        }
        onDropped: drop => {
            root.desktop.importDropped(drop.urls)
            drop.accept(Qt.CopyAction)
        }
        Rectangle {
            anchors.fill: parent
            anchors.margins: 6
            visible: dropIn.containsDrag
            radius: UiStyle.cardRadius
            color: Qt.rgba(palette.highlight.r, palette.highlight.g, palette.highlight.b, 0.12)
            border.width: 2
            border.color: palette.highlight
            Label {
                anchors.centerIn: parent
                text: "Drop to copy into the library"
                font.bold: true
                font.pixelSize: Qt.application.font.pixelSize * 1.3
                color: palette.highlight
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
            active: viewState.selectedItemId !== ""
            // When the overlay closes, the keyboard goes on in the grid.
            property bool shown: false
            onLoaded: {
                shown = true
                item.forceActiveFocus()
            }
            onActiveChanged: {
                if (!active && shown) {
                    shown = false
                    grid.forceActiveFocus()
                }
            }
            // By address: the detail view's types (and the video player's)
            // are read when an item is first opened.
            Component.onCompleted: setSource("MediaDetailView.qml", {
                view: viewState,
                folderUrl: Qt.binding(() => root.app.libraryManager.activeFolderUrl)
            })
        }
    }
}
