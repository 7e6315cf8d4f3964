import QtQuick
import QtQuick.Dialogs
import Lumivane

// The folder picker for a new library, or (`locating`) for the new place of
// the active library's folder.
FolderDialog {
    id: root
    required property LibraryManager libraryManager
    property bool locating: false
    title: locating ? "Choose where the folder of \"" + (libraryManager.activeLibraryEntry.name || "") + "\" is now"
                    : "Choose a folder containing your media files"
    acceptLabel: "Select"
    currentFolder: ScreenText.homeFolder()
    onAccepted: locating ? libraryManager.locateLibrary(selectedFolder) : libraryManager.showAddLibraryPanel(selectedFolder)
}
