import QtQuick
import QtQuick.Controls
import Lumivane

// A tag as a capsule: its name, an optional detail ("(some)", a count), and
// an optional small button. A click on the chip itself is `clicked`. It is a
// Tab stop: Return or Space does what its button does, else what a click does.
Rectangle {
    id: root
    required property string text
    property string detail: ""
    property color detailColor: palette.placeholderText
    property color tint: Qt.rgba(0.5, 0.5, 0.5, 0.15)
    property color outline: "transparent"
    property bool struck: false
    property string buttonSymbol: ""   // none when empty
    property string buttonName: ""
    signal clicked()
    signal buttonClicked()

    implicitWidth: content.implicitWidth + 16
    implicitHeight: content.implicitHeight + 8
    radius: height / 2
    color: tint
    border.width: outline.a > 0 ? 1 : 0
    border.color: outline

    TapHandler { onTapped: root.clicked() }

    activeFocusOnTab: true
    function activate() {
        if (buttonSymbol !== "")
            buttonClicked()
        else
            clicked()
    }
    Keys.onReturnPressed: activate()
    Keys.onEnterPressed: activate()
    Keys.onSpacePressed: activate()
    Accessible.role: Accessible.Button
    Accessible.name: text
    FocusRing { shown: root.activeFocus; radius: root.radius }

    Row {
        id: content
        anchors.centerIn: parent
        spacing: 4
        Label {
            anchors.verticalCenter: parent.verticalCenter
            text: root.text
            font.pixelSize: Qt.application.font.pixelSize * 0.85
            font.strikeout: root.struck
        }
        Label {
            anchors.verticalCenter: parent.verticalCenter
            visible: root.detail !== ""
            text: root.detail
            color: root.detailColor
            font.pixelSize: Qt.application.font.pixelSize * 0.85
        }
        AbstractButton {
            objectName: root.buttonName
            anchors.verticalCenter: parent.verticalCenter
            visible: root.buttonSymbol !== ""
            implicitWidth: 14
            implicitHeight: 14
            focusPolicy: Qt.NoFocus  // typing goes on in the sheet's field
            contentItem: SymbolIcon { symbol: root.buttonSymbol || "xmark.circle.fill"; size: 14; color: palette.placeholderText }
            onClicked: root.buttonClicked()
        }
    }
}
