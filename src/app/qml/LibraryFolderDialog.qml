import QtQuick
import QtQuick.Dialogs
import Lumivane

// The folder picker for a new library, or (`locating`) for the new place of
// the active library's folder: the desktop's own dialog through its portal,
// or ours when no portal answers.
Item {
    id: root
    required property LibraryManager libraryManager
    required property FolderChooser chooser
    property bool locating: false
    readonly property string title: locating
        ? "Choose where the folder of \"" + (libraryManager.activeLibraryEntry.name || "") + "\" is now"
        : "Choose a folder containing your media files"
    readonly property string acceptLabel: "Select"
    // This picker asked the portal and waits for its answer.
    property bool asking: false
    visible: false

    function open() {
        if (chooser.busy)
            return
        asking = true
        chooser.choose(title, acceptLabel, ScreenText.homeFolder(), Window.window)
    }

    function take(folder) {
        if (locating)
            libraryManager.locateLibrary(folder)
        else
            libraryManager.showAddLibraryPanel(folder)
    }

    Connections {
        target: root.chooser
        enabled: root.asking
        function onChosen(folder) {
            root.asking = false
            root.take(folder)
        }
        function onCancelled() { root.asking = false }
        function onUnavailable() {
            root.asking = false
            ownDialog.open()
        }
    }

    FolderDialog {
        id: ownDialog
        objectName: root.locating ? "locateFolderDialog" : "addLibraryFolderDialog"
        title: root.title
        acceptLabel: root.acceptLabel
        currentFolder: ScreenText.homeFolder()
        onAccepted: root.take(selectedFolder)
    }
}
