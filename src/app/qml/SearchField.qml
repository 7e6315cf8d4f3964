import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lumivane

// A search box: a magnifying glass, the field and a button that clears it.
// `text` follows the model's value; `edited` tells each change the user
// makes. Escape clears a field that has text.
Rectangle {
    id: root
    property string text
    property alias placeholderText: field.placeholderText
    property string fieldObjectName: "searchField"
    property string clearObjectName: "searchClear"
    readonly property alias field: field
    signal edited(string text)

    function focusField() {
        field.forceActiveFocus()
        field.selectAll()
    }

    implicitWidth: 240
    implicitHeight: field.implicitHeight + 4
    radius: 8
    color: Qt.rgba(0.5, 0.5, 0.5, 0.15)
    border.width: field.activeFocus ? 1 : 0
    border.color: palette.highlight

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 8
        anchors.rightMargin: 4
        spacing: 4
        SymbolIcon { symbol: "magnifyingglass"; size: 14; color: palette.placeholderText }
        TextField {
            id: field
            objectName: root.fieldObjectName
            Layout.fillWidth: true
            text: root.text
            onTextEdited: root.edited(text)
            background: null
            Keys.onEscapePressed: event => {
                if (text === "") {
                    event.accepted = false
                    return
                }
                root.edited("")
            }
        }
        AppToolButton {
            objectName: root.clearObjectName
            visible: field.text !== ""
            implicitWidth: 24
            implicitHeight: 24
            padding: 4
            icon.name: Symbols.icon("xmark.circle.fill")
            tint: palette.placeholderText
            toolTip: "Clear"
            onClicked: root.edited("")
        }
    }
}
