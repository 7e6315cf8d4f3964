import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lumivane

// The screen of the current view: the gallery for the library views, the
// tags screen; the import screen comes in later and is named here until then.
Pane {
    id: root
    required property LumivaneApp app
    readonly property var view: app.libraryViewModel.currentView
    readonly property bool galleryShown: view.kind !== Gallery.GrokImport && view.kind !== Gallery.Tags
    padding: 0

    Loader {
        anchors.fill: parent
        active: root.galleryShown
        sourceComponent: GalleryView { app: root.app }
    }
    Loader {
        anchors.fill: parent
        active: root.view.kind === Gallery.Tags
        sourceComponent: TagsGridView { app: root.app }
    }

    ColumnLayout {
        anchors.centerIn: parent
        visible: root.view.kind === Gallery.GrokImport
        spacing: 6
        Label {
            objectName: "detailTitle"
            Layout.alignment: Qt.AlignHCenter
            text: ScreenText.viewTitle(root.view.kind, root.view.tagName)
            font.bold: true
            font.pixelSize: Qt.application.font.pixelSize * 1.4
        }
    }
}
