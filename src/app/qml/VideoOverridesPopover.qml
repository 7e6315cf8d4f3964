import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lumivane

// The overrides of the page's video generation requests: on or off, the
// prompt, the length and the aspect ratio. Each change goes to the page at
// once, so it always has the current overrides.
AppPopover {
    id: root
    objectName: "overridesPopover"
    required property GrokImportViewModel viewModel
    padding: 14
    width: 400
    // The button that opens it does not count as outside.
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutsideParent
    // It takes the keyboard from the page under it.
    focus: true

    readonly property var lengths: [{ label: "Original", value: undefined }, { label: "6s", value: 6 },
                                    { label: "10s", value: 10 }]
    readonly property var ratios: ["Original", "2:3", "3:2", "1:1", "9:16", "16:9"]

    // One choice of several, drawn as joined buttons.
    component Segmented: Row {
        id: segmented
        property var labels: []
        property int current: 0
        property string name
        signal chosen(int index)
        ButtonGroup { id: group }
        Repeater {
            model: segmented.labels
            AppButton {
                required property int index
                required property string modelData
                objectName: segmented.name + ":" + modelData
                text: modelData
                // As wide as the label needs, so the six ratios fit on a row.
                horizontalPadding: 10
                implicitWidth: implicitContentWidth + leftPadding + rightPadding
                checkable: true
                checked: index === segmented.current
                ButtonGroup.group: group
                onClicked: segmented.chosen(index)
            }
        }
    }

    contentItem: ColumnLayout {
        spacing: 8
        Switch {
            objectName: "overridesEnabled"
            text: "Enable overrides"
            checked: root.viewModel.videoOverridesEnabled
            onToggled: {
                root.viewModel.videoOverridesEnabled = checked
                root.viewModel.pushOverridesToWeb()
            }
        }
        Label { text: "Prompt"; font.bold: true }
        TextField {
            objectName: "overridePrompt"
            Layout.fillWidth: true
            placeholderText: "Leave empty to keep original"
            text: root.viewModel.overridePrompt
            onTextEdited: {
                root.viewModel.overridePrompt = text
                root.viewModel.pushOverridesToWeb()
            }
        }
        Label { text: "Video Length"; font.bold: true }
        Segmented {
            name: "length"
            Accessible.name: "Length"
            labels: root.lengths.map(l => l.label)
            current: Math.max(0, root.lengths.findIndex(l => l.value === root.viewModel.overrideVideoLength))
            onChosen: index => {
                root.viewModel.overrideVideoLength = root.lengths[index].value
                root.viewModel.pushOverridesToWeb()
            }
        }
        Label { text: "Aspect Ratio"; font.bold: true }
        Segmented {
            name: "ratio"
            Accessible.name: "Ratio"
            labels: root.ratios
            current: root.viewModel.overrideAspectRatio === undefined
                     ? 0 : Math.max(0, root.ratios.indexOf(root.viewModel.overrideAspectRatio))
            onChosen: index => {
                root.viewModel.overrideAspectRatio = index === 0 ? undefined : root.ratios[index]
                root.viewModel.pushOverridesToWeb()
            }
        }
        RowLayout {
            objectName: "interceptionInfo"
            visible: root.viewModel.lastInterceptionInfo !== ""
            spacing: 4
            SymbolIcon { symbol: "checkmark.circle.fill"; color: UiStyle.green }
            Label {
                Layout.fillWidth: true
                text: root.viewModel.lastInterceptionInfo
                wrapMode: Text.WordWrap
            }
        }
    }
}
