import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lumivane

// The screen of the current view. The gallery, tag and import screens come
// in later; until then each is named here.
Pane {
    id: root
    required property LumivaneApp app
    readonly property var view: app.libraryViewModel.currentView

    ColumnLayout {
        anchors.centerIn: parent
        spacing: 6
        Label {
            objectName: "detailTitle"
            Layout.alignment: Qt.AlignHCenter
            text: ScreenText.viewTitle(root.view.kind, root.view.tagName)
            font.bold: true
            font.pixelSize: Qt.application.font.pixelSize * 1.4
        }
        Label {
            Layout.alignment: Qt.AlignHCenter
            text: root.view.kind === Gallery.GrokImport || root.view.kind === Gallery.Tags
                  ? "" : ScreenText.itemCount(root.app.libraryViewModel.filteredModel.count)
            color: palette.placeholderText
        }
    }
}
