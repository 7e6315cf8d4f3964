import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lumivane

// The screen of the current view: the gallery for the library views, the
// tags screen, or the import screen. Under the screen, except on
// the import screen, the quick tag bar while items are selected.
Pane {
    id: root
    required property LumivaneApp app
    readonly property var view: app.libraryViewModel.currentView
    readonly property bool galleryShown: view.kind !== Gallery.GrokImport && view.kind !== Gallery.Tags
    // "Move to..." for these items.
    signal moveRequested(var ids)
    padding: 0

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true
            Loader {
                anchors.fill: parent
                active: root.galleryShown
                sourceComponent: GalleryView {
                    app: root.app
                    onMoveRequested: ids => root.moveRequested(ids)
                }
            }
            // This and the next by address: the tags screen's types are read
            // when it is first shown, the web engine's QML too.
            Loader {
                anchors.fill: parent
                active: root.view.kind === Gallery.Tags
                Component.onCompleted: setSource("TagsGridView.qml", { app: root.app })
            }
            Loader {
                anchors.fill: parent
                active: root.view.kind === Gallery.GrokImport
                Component.onCompleted: setSource("GrokImportView.qml", { app: root.app })
            }
        }

        // By address too: its types are read when items are first selected.
        Loader {
            id: quickTagBar
            Layout.fillWidth: true
            active: root.app.quickTagBar.shown && root.view.kind !== Gallery.GrokImport
            visible: active
            Component.onCompleted: setSource("QuickTagBarView.qml", { app: root.app })
            Connections {
                target: quickTagBar.item
                function onMoveRequested() { root.moveRequested(root.app.libraryViewModel.selectedIds) }
            }
        }
    }
}
