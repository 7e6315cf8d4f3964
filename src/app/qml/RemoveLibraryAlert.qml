import QtQuick
import QtQuick.Controls
import Lumivane

// Asks before a library leaves the list; its files stay on disk.
AppAlert {
    id: root
    objectName: "removeLibraryAlert"
    required property LibraryManager libraryManager
    property var library: null  // {id, name, path}
    title: "Remove Library"
    symbol: "trash"
    messageObjectName: "removeLibraryMessage"
    message: root.library ? ScreenText.removeLibraryMessage(root.library.name) : ""
    onClosed: library = null

    footer: SheetButtons {
        AppButton {
            objectName: "cancelRemove"
            text: "Cancel"
            DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
        }
        AppButton {
            objectName: "confirmRemove"
            text: "Remove"
            DialogButtonBox.buttonRole: DialogButtonBox.DestructiveRole
            destructive: true
            onClicked: {
                if (root.library)
                    root.libraryManager.removeLibrary(root.library.id)
                root.close()
            }
        }
        onRejected: root.close()
    }
}
