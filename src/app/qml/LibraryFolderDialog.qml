import QtQuick
import QtQuick.Dialogs
import Lumivane

// The folder picker for a new library.
FolderDialog {
    id: root
    required property LibraryManager libraryManager
    title: "Choose a folder containing your media files"
    acceptLabel: "Select"
    currentFolder: ScreenText.homeFolder()
    onAccepted: libraryManager.showAddLibraryPanel(selectedFolder)
}
