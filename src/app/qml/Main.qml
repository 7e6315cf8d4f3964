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

    menuBar: MenuBar {
        Menu {
            title: qsTr("&File")
            Action {
                objectName: "quitAction"
                text: qsTr("&Quit")
                shortcut: StandardKey.Quit
                onTriggered: Qt.quit()
            }
        }
        Menu {
            title: qsTr("&Help")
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

    TermsView {
        id: terms
        app: root.app
    }

    AboutDialog {
        id: about
    }
}
