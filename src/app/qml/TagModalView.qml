import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lumivane

// The tag editor sheet for the selected items: their current tags (common
// to all, or carried by some) with removal marks, a field to type a tag,
// recent and matching tags to queue, the queue, then Cancel or Apply.
AppSheet {
    id: root
    objectName: "tagSheet"
    required property LumivaneApp app
    required property var selectedIds

    modal: true
    anchors.centerIn: Overlay.overlay
    width: Math.max(400, Math.min(560, Overlay.overlay ? Overlay.overlay.width - 80 : 400))
    padding: 16
    height: Math.max(300, implicitHeight)
    closePolicy: Popup.CloseOnEscape
    focus: true
    onOpened: field.forceActiveFocus()

    TagEditor {
        id: editor
        selectedIds: root.selectedIds
        Component.onCompleted: setShared(root.app.libraryViewModel, root.app.tagsViewModel, root.app.recentTags)
        onDismissed: root.close()
    }

    component SectionLabel: Label {
        color: palette.placeholderText
        font.pixelSize: Qt.application.font.pixelSize * 0.85
    }

    function removalMarked(tag) { return editor.tagsToRemove.indexOf(tag) >= 0 }
    // Return: a typed tag is added; with the field empty, the changes apply.
    function returnPressed() {
        if (editor.newTagText.trim() !== "")
            editor.addNew()
        else if (editor.hasChanges)
            editor.applyChanges()
    }

    contentItem: ColumnLayout {
        spacing: 12
        Keys.onReturnPressed: if (!field.activeFocus) root.returnPressed()
        Keys.onEnterPressed: if (!field.activeFocus) root.returnPressed()

        RowLayout {
            spacing: 8
            Label { text: "Manage Tags"; font.bold: true }
            Label {
                objectName: "tagSheetCount"
                text: root.selectedIds.length + " item(s) selected"
                color: palette.placeholderText
            }
        }

        // Current tags: common ones, then the ones only some items carry.
        SectionLabel {
            visible: editor.commonTags.length > 0 || editor.partialTags.length > 0
            text: "Current tags:"
        }
        FlowLayout {
            Layout.fillWidth: true
            visible: editor.commonTags.length > 0 || editor.partialTags.length > 0
            spacing: 6
            Repeater {
                // Common tags first, then the ones only some items carry.
                model: editor.commonTags.map(name => ({ name: name, partial: false }))
                       .concat(editor.partialTags.map(name => ({ name: name, partial: true })))
                delegate: TagChip {
                    required property var modelData
                    readonly property string tag: modelData.name
                    readonly property bool marked: root.removalMarked(tag)
                    objectName: "current:" + tag
                    text: tag
                    detail: modelData.partial && !marked ? "(some)" : ""
                    detailColor: Qt.rgba(0.85, 0.65, 0, 0.8)
                    struck: marked
                    tint: marked ? Qt.rgba(0.9, 0.2, 0.2, 0.2)
                                 : modelData.partial ? Qt.rgba(1, 0.8, 0, 0.2) : Qt.rgba(0.2, 0.7, 0.3, 0.2)
                    outline: marked ? Qt.rgba(0.9, 0.2, 0.2, 0.8)
                                    : modelData.partial ? Qt.rgba(1, 0.55, 0, 0.9) : "transparent"
                    buttonSymbol: marked ? "arrow.uturn.backward.circle.fill" : "xmark.circle.fill"
                    buttonName: (marked ? "undo:" : "mark:") + tag
                    onButtonClicked: editor.toggleRemoval(tag)
                }
            }
        }

        RowLayout {
            spacing: 8
            TextField {
                id: field
                objectName: "tagField"
                Layout.fillWidth: true
                placeholderText: "Type a tag name..."
                text: editor.newTagText
                onTextEdited: editor.newTagText = text
                onAccepted: root.returnPressed()
            }
            AppButton {
                objectName: "tagAdd"
                text: "Add"
                enabled: editor.newTagText.trim() !== ""
                onClicked: {
                    editor.addNew()
                    field.forceActiveFocus()
                }
            }
        }

        SectionLabel {
            visible: recent.visible
            text: "Recent tags:"
        }
        FlowLayout {
            id: recent
            Layout.fillWidth: true
            visible: !editor.isSearching && editor.availableRecentTags.length > 0
            spacing: 6
            Repeater {
                model: editor.availableRecentTags
                delegate: TagChip {
                    required property string modelData
                    objectName: "recent:" + modelData
                    text: modelData
                    onClicked: editor.queueAdd(modelData)
                }
            }
        }

        SectionLabel {
            visible: matching.visible
            text: "Matching tags:"
        }
        FlowLayout {
            id: matching
            Layout.fillWidth: true
            visible: editor.isSearching && editor.filteredSuggestions.length > 0
            spacing: 6
            Repeater {
                model: editor.filteredSuggestions
                delegate: TagChip {
                    required property var modelData
                    objectName: "matching:" + modelData.name
                    text: modelData.name
                    detail: modelData.count
                    onClicked: editor.queueAdd(modelData.name)
                }
            }
        }

        SectionLabel {
            visible: queued.visible
            text: "Tags to add:"
        }
        FlowLayout {
            id: queued
            Layout.fillWidth: true
            visible: editor.tagsToAdd.length > 0
            spacing: 6
            Repeater {
                model: editor.tagsToAdd
                delegate: TagChip {
                    required property string modelData
                    objectName: "queued:" + modelData
                    text: modelData
                    tint: Qt.rgba(0.2, 0.5, 1, 0.2)
                    buttonSymbol: "xmark.circle.fill"
                    buttonName: "unqueue:" + modelData
                    onButtonClicked: editor.unqueueAdd(modelData)
                }
            }
        }

        Item { Layout.fillHeight: true }

        RowLayout {
            spacing: 8
            Item { Layout.fillWidth: true }
            AppButton {
                objectName: "tagCancel"
                text: "Cancel"
                onClicked: root.close()
            }
            AppButton {
                objectName: "tagApply"
                text: "Apply"
                prominent: true
                enabled: editor.hasChanges
                onClicked: editor.applyChanges()
            }
        }
    }
}
