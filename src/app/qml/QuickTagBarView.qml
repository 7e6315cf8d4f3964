import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lumivane

// Under the screens while items are selected: the count, the five most
// recent tags as one-click actions, the tag editor, the move sheet (with
// another library to move to) and Clear. The editor's and the move sheet's
// dismissal clears the selection.
ToolBar {
    id: root
    objectName: "quickTagBar"
    required property LumivaneApp app
    readonly property QuickTagBar bar: app.quickTagBar
    signal moveRequested()
    position: ToolBar.Footer
    // (set one by one: the style sets these and not the general padding)
    horizontalPadding: 8
    topPadding: 6
    bottomPadding: 6
    contentHeight: row.implicitHeight

    RowLayout {
        id: row
        anchors.fill: parent
        spacing: 8
        Label {
            objectName: "quickTagCount"
            text: root.app.libraryViewModel.selectedCount + " selected"
            color: palette.placeholderText
        }
        Rectangle { implicitWidth: 1; implicitHeight: 20; color: palette.mid }
        Repeater {
            model: root.bar.recentButtons
            delegate: AppButton {
                required property string modelData
                objectName: "quickTag:" + modelData
                text: modelData
                onClicked: root.bar.tagSelection(modelData)
            }
        }
        AppButton {
            objectName: "manageTags"
            text: "Manage Tags"
            icon.name: Symbols.icon("tag")
            onClicked: {
                tagSheet.setSource("TagModalView.qml", { app: root.app, selectedIds: root.bar.manageIds() })
                tagSheet.active = true
            }
        }
        AppButton {
            objectName: "moveTo"
            visible: root.bar.canMove
            text: "Move to..."
            icon.name: Symbols.icon("folder.badge.arrow.forward")
            onClicked: root.moveRequested()
        }
        AppButton {
            objectName: "clearSelection"
            text: "Clear"
            onClicked: root.bar.clear()
        }
        Item { Layout.fillWidth: true }
    }

    // The tag editor, made afresh each time it opens.
    Loader {
        id: tagSheet
        active: false
        onLoaded: item.open()
        Connections {
            target: tagSheet.item
            function onClosed() {
                tagSheet.active = false
                root.app.libraryViewModel.clearSelection()
            }
        }
    }
}
