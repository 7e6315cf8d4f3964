import QtQuick
import QtQuick.Controls
import Lumivane

// Asks before items go to the trash: how many, and how many files with them.
AppAlert {
    id: root
    objectName: "trashAlert"
    required property ItemTrash trash
    property var ids: []
    property var counts: ({ items: 0, files: 0 })
    symbol: "trash"
    title: ScreenText.trashTitle(counts.items)
    message: ScreenText.trashMessage(counts.items, counts.files)
    messageObjectName: "trashMessage"
    footer: SheetButtons {
        AppButton {
            objectName: "cancelTrash"
            text: "Cancel"
            DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
        }
        AppButton {
            objectName: "confirmTrash"
            text: "Move to Trash"
            DialogButtonBox.buttonRole: DialogButtonBox.DestructiveRole
            destructive: true
            onClicked: {
                root.trash.moveToTrash(root.ids)
                root.close()
            }
        }
        onRejected: root.close()
    }
}
