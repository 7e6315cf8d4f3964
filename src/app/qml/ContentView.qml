import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lumivane

// The root view: the empty state with no library, otherwise the sidebar and
// the current view's screen; the toolbar (the gallery's actions, and the
// Settings button and sheet in both states),
// and the db.json import overlay over the split view.
Page {
    id: root
    required property LumivaneApp app
    readonly property bool hasLibrary: app.libraryManager.activeLibraryId !== ""
    readonly property bool unavailable: app.libraryManager.unavailable

    header: ToolBar {
        RowLayout {
            anchors.fill: parent
            Item { Layout.fillWidth: true }
            GalleryToolbar {
                visible: root.hasLibrary && !root.unavailable && detail.galleryShown
                app: root.app
            }
            AppToolButton {
                objectName: "settingsButton"
                text: "Settings"
                icon.name: Symbols.icon("gear")
                onClicked: settings.open()
            }
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0
        // The list of libraries could not be read whole: said once.
        NoticeBar {
            objectName: "listNotice"
            Layout.fillWidth: true
            message: root.app.libraryManager.listNotice
            closable: true
            onCloseRequested: root.app.libraryManager.dismissListNotice()
        }
        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            // No library: one way forward. Made only then.
            Loader {
                active: !root.hasLibrary
                anchors.centerIn: parent
                sourceComponent: ColumnLayout {
                    objectName: "emptyState"
                    spacing: 10
                    SymbolIcon {
                        Layout.alignment: Qt.AlignHCenter
                        symbol: "photo.on.rectangle.angled"
                        size: 48
                        color: palette.placeholderText
                    }
                    Label {
                        Layout.alignment: Qt.AlignHCenter
                        text: "No Library"
                        font.bold: true
                        font.pixelSize: Qt.application.font.pixelSize * 1.5
                    }
                    Label {
                        Layout.alignment: Qt.AlignHCenter
                        text: "Add a library folder to get started."
                        color: palette.placeholderText
                    }
                    AppButton {
                        objectName: "addLibraryButton"
                        Layout.alignment: Qt.AlignHCenter
                        Layout.topMargin: 6
                        text: "Add Library"
                        prominent: true
                        onClicked: folderDialog.open()
                    }
                }
            }

            SplitView {
                objectName: "splitView"
                visible: root.hasLibrary
                anchors.fill: parent

                SidebarView {
                    SplitView.minimumWidth: 200
                    SplitView.preferredWidth: 250
                    app: root.app
                    onAddLibraryRequested: folderDialog.open()
                }

                ColumnLayout {
                    SplitView.fillWidth: true
                    spacing: 0
                    // What is wrong with the open library, over its screens.
                    NoticeBar {
                        objectName: "healthBar"
                        Layout.fillWidth: true
                        visible: message !== "" && !root.unavailable
                        message: root.app.libraryManager.health.message
                        detail: root.app.libraryManager.health.path
                    }
                    DetailView {
                        id: detail
                        Layout.fillWidth: true
                        Layout.fillHeight: true
                        visible: !root.unavailable
                        app: root.app
                        onMoveRequested: ids => root.openMoveSheet(ids)
                    }
                    Loader {
                        Layout.fillWidth: true
                        Layout.fillHeight: true
                        active: root.unavailable
                        visible: active
                        Component.onCompleted: setSource("LibraryUnavailableView.qml", {
                            objectName: "libraryUnavailable",
                            libraryManager: root.app.libraryManager,
                            folderChooser: root.app.folderChooser
                        })
                    }
                }
            }
        }
    }

    // This overlay and the sheets below are loaded by address: a start
    // reads their types only when they are first shown.
    Loader {
        id: importOverlay
        anchors.fill: parent
        active: root.hasLibrary && !root.unavailable && root.app.libraryManager.importState.phase !== "none"
        Component.onCompleted: setSource("DbJsonImportOverlay.qml", {
            importState: Qt.binding(() => root.app.libraryManager.importState)
        })
        Connections {
            target: importOverlay.item
            function onDismissed() { root.app.libraryManager.dismissImportState() }
        }
    }

    OnDemand {
        id: settings
        Component.onCompleted: setSource("SettingsView.qml", { app: root.app })
    }

    OnDemand {
        id: folderDialog
        Component.onCompleted: setSource("LibraryFolderDialog.qml", {
            libraryManager: root.app.libraryManager,
            chooser: root.app.folderChooser
        })
    }

    // The move sheet for these items, made afresh (in its first pane) each time it opens.
    function openMoveSheet(ids) {
        moveSheet.session = root.app.newMoveSession(ids)
        moveSheet.setSource("MoveToLibraryView.qml", { session: moveSheet.session })
        moveSheet.active = true
    }
    Loader {
        id: moveSheet
        objectName: "moveSheetLoader"
        property MoveSession session: null
        active: false
        onLoaded: item.open()
        Connections {
            target: moveSheet.item
            function onClosed() {
                moveSheet.active = false
                root.app.libraryViewModel.clearSelection()
            }
        }
    }
}
