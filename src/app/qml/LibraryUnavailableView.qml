import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lumivane

// In place of the gallery when the active library cannot be opened: its
// folder is missing (renamed, moved, deleted, or on a drive that is not
// connected), or its index cannot be opened. Says so with the path and offers
// the ways forward; the other libraries stay in the sidebar's picker.
Pane {
    id: root
    required property LibraryManager libraryManager
    required property FolderChooser folderChooser
    readonly property bool missing: libraryManager.folderMissing

    ColumnLayout {
        anchors.centerIn: parent
        width: Math.min(parent.width - 40, 520)
        spacing: 10
        SymbolIcon {
            Layout.alignment: Qt.AlignHCenter
            symbol: "exclamationmark.triangle.fill"
            size: 48
            color: palette.placeholderText
        }
        Label {
            objectName: "unavailableMessage"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: root.libraryManager.unavailableMessage
            font.bold: true
            font.pixelSize: Qt.application.font.pixelSize * 1.3
        }
        Label {
            objectName: "unavailablePath"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WrapAnywhere
            text: root.libraryManager.unavailablePath
            color: palette.placeholderText
        }
        Label {
            Layout.fillWidth: true
            Layout.topMargin: 4
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: root.missing
                  ? "It may have been renamed, moved or deleted, or be on a drive that is not connected. The library opens again by itself when the folder is back; its tags and hidden items are kept in the folder."
                  : "Nothing in the folder has been changed."
        }
        RowLayout {
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 8
            spacing: 10
            AppButton {
                objectName: "locateLibraryButton"
                visible: root.missing
                text: "Locate..."
                prominent: true
                onClicked: locateDialog.open()
            }
            AppButton {
                objectName: "retryLibraryButton"
                visible: !root.missing
                text: "Try Again"
                prominent: true
                onClicked: root.libraryManager.retryActivation()
            }
            AppButton {
                objectName: "removeUnavailableLibraryButton"
                text: "Remove Library"
                onClicked: {
                    removeAlert.library = root.libraryManager.activeLibraryEntry
                    removeAlert.open()
                }
            }
        }
    }

    LibraryFolderDialog {
        id: locateDialog
        libraryManager: root.libraryManager
        chooser: root.folderChooser
        locating: true
    }

    RemoveLibraryAlert {
        id: removeAlert
        objectName: "removeUnavailableLibraryAlert"
        libraryManager: root.libraryManager
    }
}
