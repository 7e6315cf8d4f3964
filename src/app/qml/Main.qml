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
    required property LibraryViewModel libraryViewModel
    required property TagsViewModel tagsViewModel
    required property SettingsViewModel settingsViewModel
    required property RecentTags recentTags
    required property CompanionServer companionServer
}
