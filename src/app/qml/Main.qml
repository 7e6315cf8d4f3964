import QtQuick
import QtQuick.Controls
import Lumivane

// The main window: menus, the root view, the terms sheet and the About window.
ApplicationWindow {
    id: root
    objectName: "mainWindow"
    width: 1100
    height: 720
    minimumWidth: 800
    minimumHeight: 600
    visible: true
    title: "Lumivane"

    required property LumivaneApp app

    // The window draws with the appearance's palette (light or dark).
    readonly property var colors: app.appearance.colors
    palette.window: colors.window
    palette.windowText: colors.windowText
    palette.base: colors.base
    palette.alternateBase: colors.alternateBase
    palette.text: colors.text
    palette.button: colors.button
    palette.buttonText: colors.buttonText
    palette.brightText: colors.brightText
    palette.highlight: colors.highlight
    palette.highlightedText: colors.highlightedText
    palette.placeholderText: colors.placeholderText
    palette.light: colors.light
    palette.midlight: colors.midlight
    palette.mid: colors.mid
    palette.dark: colors.dark
    palette.shadow: colors.shadow
    palette.toolTipBase: colors.toolTipBase
    palette.toolTipText: colors.toolTipText
    palette.link: colors.link
    palette.disabled.text: colors.disabledText
    palette.disabled.buttonText: colors.disabledButtonText
    palette.disabled.windowText: colors.disabledWindowText

    menuBar: MenuBar {
        AppMenu {
            title: qsTr("&File")
            Action {
                objectName: "quitAction"
                text: qsTr("&Quit")
                shortcut: StandardKey.Quit
                onTriggered: Qt.quit()
            }
        }
        AppMenu {
            title: qsTr("&Help")
            Action {
                objectName: "shortcutsAction"
                text: "Keyboard Shortcuts"
                shortcut: "Ctrl+?"
                onTriggered: shortcuts.open()
            }
            Action {
                objectName: "aboutAction"
                text: "About Lumivane"
                onTriggered: about.open()
            }
        }
    }

    ContentView {
        objectName: "contentView"
        anchors.fill: parent
        app: root.app
        // Inert behind the terms sheet.
        enabled: !root.app.showTerms
    }

    // Made only while the terms are still to be accepted. This and the
    // windows below are loaded by address: a start reads their types only
    // when they are first shown.
    Loader {
        active: root.app.showTerms
        Component.onCompleted: setSource("TermsView.qml", { app: root.app })
    }

    OnDemand {
        id: about
        Component.onCompleted: setSource("AboutDialog.qml")
    }

    OnDemand {
        id: shortcuts
        Component.onCompleted: setSource("KeyboardShortcutsDialog.qml")
    }
    // Ctrl+? is Ctrl+Shift+/ on most keyboards.
    Shortcut {
        sequence: "Ctrl+Shift+/"
        onActivated: shortcuts.open()
    }
}
