import QtQuick
import QtQuick.Controls
import Lumivane

// Asks before a library leaves the list; its files stay on disk.
Dialog {
    id: root
    objectName: "removeLibraryAlert"
    required property LibraryManager libraryManager
    property var library: null  // {id, name, path}
    parent: Overlay.overlay
    anchors.centerIn: parent
    width: 380
    modal: true
    focus: true  // Escape cancels
    title: "Remove Library"
    onClosed: library = null

    Label {
        objectName: "removeLibraryMessage"
        width: parent.width
        wrapMode: Text.WordWrap
        text: root.library ? ScreenText.removeLibraryMessage(root.library.name) : ""
    }

    footer: DialogButtonBox {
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
