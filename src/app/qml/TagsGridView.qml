import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lumivane

// The tags screen: sort, search and grid/list header; "No Tags", "No
// Results" or the tags as cards or rows, built as they scroll into view; a
// click opens the tag's gallery view.
Pane {
    id: root
    objectName: "tagsView"
    required property LumivaneApp app
    readonly property LibraryViewModel gallery: app.libraryViewModel
    property int viewMode: TagGrid.Grid
    padding: 0

    TagGridModel {
        id: tagList
        tags: root.app.tagsViewModel
        gallery: root.gallery
    }

    function open(name) {
        const view = root.gallery.currentView
        if (view.kind !== Gallery.Tag || view.tagName !== name)
            root.gallery.showView(Gallery.Tag, name)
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
            Label { text: "Sort"; color: palette.placeholderText }
            Row {
                ButtonGroup { id: sortGroup }
                AppButton {
                    objectName: "tagSortName"
                    width: 70
                    text: "Name"
                    checkable: true
                    checked: tagList.sortField === TagGrid.Name
                    ButtonGroup.group: sortGroup
                    onClicked: tagList.sortField = TagGrid.Name
                }
                AppButton {
                    objectName: "tagSortDate"
                    width: 70
                    text: "Date"
                    checkable: true
                    checked: tagList.sortField === TagGrid.Date
                    ButtonGroup.group: sortGroup
                    onClicked: tagList.sortField = TagGrid.Date
                }
            }
            SearchField {
                Layout.fillWidth: true
                Layout.maximumWidth: 360
                fieldObjectName: "tagSearch"
                clearObjectName: "tagSearchClear"
                placeholderText: "Search tags..."
                text: root.gallery.tagsSearchText
                onEdited: text => root.gallery.tagsSearchText = text
            }
            Item { Layout.fillWidth: true }
            AppToolButton {
                objectName: "tagGridMode"
                icon.name: Symbols.icon("square.grid.2x2")
                tint: root.viewMode === TagGrid.Grid ? palette.highlight : palette.placeholderText
                onClicked: root.viewMode = TagGrid.Grid
                toolTip: "Grid"
            }
            AppToolButton {
                objectName: "tagListMode"
                icon.name: Symbols.icon("list.bullet")
                tint: root.viewMode === TagGrid.List ? palette.highlight : palette.placeholderText
                onClicked: root.viewMode = TagGrid.List
                toolTip: "List"
            }
        }
        Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: palette.mid }

        // No tags at all, or none matching the search.
        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true
            visible: tagList.count === 0
            ColumnLayout {
                objectName: "tagsEmpty"
                anchors.centerIn: parent
                width: Math.min(parent.width - 40, implicitWidth)
                spacing: 8
                readonly property bool noTags: tagList.libraryTagCount === 0
                SymbolIcon {
                    Layout.alignment: Qt.AlignHCenter
                    symbol: parent.noTags ? "tag.slash" : "magnifyingglass"
                    size: 44
                    color: palette.placeholderText
                }
                Label {
                    objectName: "tagsEmptyTitle"
                    Layout.alignment: Qt.AlignHCenter
                    text: parent.noTags ? "No Tags" : "No Results"
                    font.bold: true
                    font.pixelSize: Qt.application.font.pixelSize * 1.4
                }
                Label {
                    objectName: "tagsEmptyText"
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    textFormat: Text.PlainText
                    text: parent.noTags ? "Tags will appear here once you tag some items."
                                        : "No tags match \"" + root.gallery.tagsSearchText + "\"."
                    color: palette.placeholderText
                }
            }
        }

        // The cards: columns at least 160 wide, 16 apart.
        GridView {
            id: cards
            objectName: "tagCards"
            Layout.fillWidth: true
            Layout.fillHeight: true
            visible: tagList.count > 0 && root.viewMode === TagGrid.Grid
            clip: true
            model: visible ? tagList : null
            leftMargin: 16
            rightMargin: 16
            topMargin: 16
            bottomMargin: 16
            readonly property int columns: Math.max(1, Math.floor((width - 32 + 16) / (160 + 16)))
            cellWidth: Math.floor((width - 32) / columns)
            cellHeight: cellWidth * 0.75
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: AppScrollBar {}
            // One Tab stop: the arrows walk the cards.
            activeFocusOnTab: true
            delegate: FocusScope {
                id: cardCell
                required property string name
                required property string countText
                required property string coverId
                required property int index
                width: cards.cellWidth
                height: cards.cellHeight
                focus: GridView.isCurrentItem
                TagGridCard {
                    focus: true
                    anchors.fill: parent
                    anchors.rightMargin: 16
                    anchors.bottomMargin: 16
                    name: cardCell.name
                    countText: cardCell.countText
                    coverId: cardCell.coverId
                    onClicked: root.open(cardCell.name)
                }
            }
        }

        // The rows, 1 apart.
        ListView {
            id: rowsView
            objectName: "tagRows"
            Layout.fillWidth: true
            Layout.fillHeight: true
            visible: tagList.count > 0 && root.viewMode === TagGrid.List
            clip: true
            model: visible ? tagList : null
            spacing: 1
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: AppScrollBar {}
            // One Tab stop: the arrows walk the rows.
            activeFocusOnTab: true
            delegate: TagListRow {
                required property string name
                required property string countText
                required property var previewIds
                required property int index
                focus: ListView.isCurrentItem
                width: rowsView.width
                tagName: name
                tagCountText: countText
                thumbnails: previewIds
                onClicked: root.open(name)
            }
        }
    }
}
