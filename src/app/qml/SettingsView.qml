import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lumivane

// The Settings sheet: the active library's settings, the companion server
// and the library's name and folder. Every control shows the view model's
// value and writes one field back.
AppSheet {
    id: root
    objectName: "settingsSheet"
    required property LumivaneApp app
    readonly property var settings: app.settingsViewModel.settings
    readonly property CompanionServer server: app.companionServer

    modal: true
    anchors.centerIn: Overlay.overlay
    width: Math.max(450, Math.min(520, Overlay.overlay ? Overlay.overlay.width - 80 : 520))
    // As tall as what it shows, up to the window's height; beyond, it scrolls.
    height: Math.min(implicitHeight, Overlay.overlay ? Overlay.overlay.height - 60 : implicitHeight)
    padding: 0
    closePolicy: Popup.CloseOnEscape  // Escape is "Done"
    focus: true

    function set(field, value) { app.settingsViewModel.set(field, value) }

    header: ColumnLayout {
        spacing: 0
        RowLayout {
            Layout.fillWidth: true
            Layout.margins: 12
            Label {
                objectName: "settingsTitle"
                text: "Settings"
                font.bold: true
                font.pixelSize: Qt.application.font.pixelSize * 1.15
            }
            Item { Layout.fillWidth: true }
            AppButton {
                objectName: "settingsDone"
                text: "Done"
                onClicked: root.close()
            }
        }
        Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: palette.mid }
    }

    contentItem: ScrollView {
        id: scroll
        contentWidth: availableWidth
        clip: true

        // The control Tab reaches is scrolled into view.
        Connections {
            target: scroll.Window.window
            function onActiveFocusItemChanged() {
                const flick = scroll.contentItem
                const item = scroll.Window.activeFocusItem
                let up = item
                while (up && up !== flick.contentItem)
                    up = up.parent
                if (!up)
                    return
                const top = item.mapToItem(flick.contentItem, 0, 0).y - 8
                const bottom = top + item.height + 16
                if (top < flick.contentY)
                    flick.contentY = Math.max(0, top)
                else if (bottom > flick.contentY + flick.height)
                    flick.contentY = Math.min(flick.contentHeight - flick.height, bottom - flick.height)
            }
        }
        ScrollBar.vertical: AppScrollBar {
            parent: scroll
            x: scroll.mirrored ? 0 : scroll.width - width
            y: scroll.topPadding
            height: scroll.availableHeight
        }

        ColumnLayout {
            width: scroll.availableWidth
            spacing: 14

            component Section: GroupBox {
                Layout.fillWidth: true
                Layout.leftMargin: 16
                Layout.rightMargin: 16
            }
            component Row: RowLayout {
                Layout.fillWidth: true
                spacing: 12
            }

            Item { implicitHeight: 2 }

            Section {
                title: "Display"
                ColumnLayout {
                    anchors.fill: parent
                    Row {
                        Label { text: "Grid Columns"; Layout.fillWidth: true }
                        ComboBox {
                            objectName: "gridColumns"
                            model: [1, 2, 3, 4, 5, 6]
                            currentIndex: root.settings.gridColumns - 1
                            onActivated: index => root.set("gridColumns", index + 1)
                        }
                    }
                    Row {
                        Label { objectName: "themeLabel"; text: "Theme"; Layout.fillWidth: true }
                        ComboBox {
                            objectName: "theme"
                            model: ScreenText.themeLabels()
                            currentIndex: root.settings.theme
                            onActivated: index => root.set("theme", index)
                        }
                    }
                    Row {
                        Label { text: "Show Filenames"; Layout.fillWidth: true }
                        Switch {
                            objectName: "showFilenames"
                            checked: root.settings.showFilenames
                            onToggled: root.set("showFilenames", checked)
                        }
                    }
                }
            }

            Section {
                title: "Video"
                ColumnLayout {
                    anchors.fill: parent
                    Row {
                        Label { text: "Playback Mode"; Layout.fillWidth: true }
                        ComboBox {
                            objectName: "playbackMode"
                            model: ScreenText.playbackModeLabels()
                            currentIndex: root.settings.videoPlaybackMode
                            onActivated: index => root.set("videoPlaybackMode", index)
                        }
                    }
                    Row {
                        Label { text: "Mute Inline Videos"; Layout.fillWidth: true }
                        Switch {
                            objectName: "muteInlineVideos"
                            checked: root.settings.muteInlineVideos
                            onToggled: root.set("muteInlineVideos", checked)
                        }
                    }
                    Row {
                        Label { text: "Auto-Preview on Select"; Layout.fillWidth: true }
                        Switch {
                            objectName: "autoPreviewOnSelect"
                            checked: root.settings.autoPreviewOnSelect
                            onToggled: root.set("autoPreviewOnSelect", checked)
                            ToolTip.visible: hovered
                            ToolTip.delay: 600
                            ToolTip.text: "Automatically play inline video when selecting items in the gallery"
                        }
                    }
                    Row {
                        objectName: "maxPreviewsRow"
                        visible: root.settings.autoPreviewOnSelect
                        Label {
                            text: "Max Simultaneous Previews"
                            Layout.fillWidth: true
                        }
                        SpinBox {
                            objectName: "autoPreviewMaxCount"
                            from: 1
                            to: 10
                            stepSize: 1
                            value: root.settings.autoPreviewMaxCount
                            onValueModified: root.set("autoPreviewMaxCount", value)
                        }
                    }
                }
            }

            Section {
                title: "Mobile Companion"
                ColumnLayout {
                    anchors.fill: parent
                    Row {
                        Label { text: "Enable Companion Server"; Layout.fillWidth: true }
                        Switch {
                            objectName: "companionServerEnabled"
                            checked: root.settings.companionServerEnabled
                            onToggled: root.set("companionServerEnabled", checked)
                        }
                    }
                    Row {
                        visible: root.server.isRunning
                        Label { text: "Status"; Layout.fillWidth: true }
                        SymbolIcon { symbol: "antenna.radiowaves.left.and.right"; color: UiStyle.green }
                        Label {
                            objectName: "serverStatus"
                            text: ScreenText.serverStatus(root.server.port)
                            color: UiStyle.green
                        }
                    }
                    Row {
                        visible: root.server.isRunning
                        Label { text: "Pairing Code"; Layout.fillWidth: true }
                        Label {
                            objectName: "pairingCode"
                            text: ScreenText.pairingCode(root.server.activePairingCode)
                            font.family: "monospace"
                            font.pixelSize: Qt.application.font.pixelSize * 1.6
                        }
                        AppToolButton {
                            objectName: "newPairingCode"
                            Layout.leftMargin: -4
                            icon.name: Symbols.icon("arrow.clockwise")
                            icon.width: 14
                            icon.height: 14
                            onClicked: root.server.generateNewPairingCode()
                            toolTip: "Generate new pairing code"
                        }
                    }
                    // Where a phone's browser opens the companion, and the same as a QR code.
                    Row {
                        objectName: "pageAddressRow"
                        visible: root.server.isRunning
                        Layout.topMargin: 4
                        ColumnLayout {
                            Layout.fillWidth: true
                            Layout.alignment: Qt.AlignTop
                            spacing: 4
                            Label { text: "Open on Your Phone" }
                            Label {
                                Layout.fillWidth: true
                                text: root.server.pageAddresses.length > 0 ? "In a browser on the same network:"
                                                                           : "No network a phone could reach."
                                wrapMode: Text.Wrap
                                color: palette.placeholderText
                                font.pixelSize: Qt.application.font.pixelSize * 0.85
                            }
                            Repeater {
                                model: root.server.pageAddresses
                                delegate: TextEdit {
                                    required property string modelData
                                    required property int index
                                    objectName: "pageAddress:" + index
                                    Layout.fillWidth: true
                                    text: modelData
                                    readOnly: true
                                    selectByMouse: true
                                    wrapMode: TextEdit.WrapAnywhere
                                    color: palette.text
                                    selectionColor: palette.highlight
                                    selectedTextColor: palette.highlightedText
                                    font.family: "monospace"
                                }
                            }
                        }
                        Rectangle {
                            objectName: "pageAddressQr"
                            visible: root.server.pageAddresses.length > 0
                            Layout.alignment: Qt.AlignTop
                            implicitWidth: 124
                            implicitHeight: 124
                            radius: 6
                            color: "white"  // a code reads dark on light in either theme
                            Image {
                                anchors.fill: parent
                                anchors.margins: 2
                                source: parent.visible ? "image://qr/" + encodeURIComponent(root.server.pageAddresses[0]) : ""
                                smooth: false
                                fillMode: Image.PreserveAspectFit
                            }
                        }
                    }
                    Repeater {
                        model: root.server.isRunning ? root.server.pairedDevices : []
                        delegate: Row {
                            required property var modelData
                            Label { text: modelData.name; Layout.fillWidth: true; elide: Text.ElideRight }
                            AppButton {
                                objectName: "unpair:" + modelData.name
                                text: "Unpair"
                                onClicked: root.server.unpairDevice(modelData.id)
                            }
                        }
                    }
                }
            }

            Section {
                objectName: "libraryInfo"
                title: "Library Info"
                visible: root.app.libraryManager.activeLibraryId !== ""
                GridLayout {
                    anchors.fill: parent
                    columns: 2
                    columnSpacing: 12
                    Label { text: "Name" }
                    Label {
                        Layout.fillWidth: true
                        text: root.app.libraryManager.activeLibraryEntry.name ?? ""
                        horizontalAlignment: Text.AlignRight
                        elide: Text.ElideRight
                        color: palette.placeholderText
                    }
                    Label { text: "Path" }
                    Label {
                        Layout.fillWidth: true
                        text: root.app.libraryManager.activeLibraryEntry.path ?? ""
                        horizontalAlignment: Text.AlignRight
                        elide: Text.ElideMiddle
                        color: palette.placeholderText
                    }
                }
            }

            Item { implicitHeight: 4 }
        }
    }
}
