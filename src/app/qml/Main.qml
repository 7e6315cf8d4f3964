import QtQuick
import QtQuick.Controls
import Lumivane

ApplicationWindow {
    id: root
    width: 1100
    height: 720
    minimumWidth: 800
    minimumHeight: 500
    visible: true
    title: "Lumivane"

    required property LibraryManager libraryManager
}
