import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtWebEngine
import Lumivane.Web
import Lumivane

// The favourites page in the import screen: the site's page (or the local copy
// `url` points at) on the import's shared profile, the observer script in it,
// and its messages going to the import's view model through the bridge. A
// page that does not load is said in its place, with "Try Again".
Item {
    id: root
    required property GrokImportViewModel viewModel
    property url url: pageBridge.pageUrl
    readonly property GrokWebBridge bridge: pageBridge
    readonly property WebEngineView webView: page
    readonly property bool failed: viewModel.pageStatus === Grok.Failed

    function retry() {
        if (page.url.toString() === root.url.toString())
            page.reload()
        else
            page.url = root.url
    }

    GrokWebBridge {
        id: pageBridge
        view: page
        viewModel: root.viewModel
        onRunJavaScriptRequested: (requestId, script) => page.runJavaScript(script, () => pageBridge.javaScriptFinished(requestId))
    }

    WebEngineView {
        id: page
        objectName: "grokWebView"
        anchors.fill: parent
        visible: !root.failed
        profile: pageBridge.profile
        webChannel: pageBridge.channel
        url: root.url
        // A failed load is said by the screen, not by the engine's own page.
        settings.errorPageEnabled: false
        onLoadingChanged: loadingInfo => pageBridge.loadingChanged(loadingInfo)
        onUrlChanged: pageBridge.urlChanged(url)
    }

    Pane {
        objectName: "pageFailure"
        anchors.fill: parent
        visible: root.failed
        ColumnLayout {
            anchors.centerIn: parent
            width: Math.min(parent.width - 48, 460)
            spacing: 12
            SymbolIcon {
                Layout.alignment: Qt.AlignHCenter
                symbol: "exclamationmark.triangle.fill"
                color: UiStyle.orange
                size: 40
            }
            Label {
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: "The favourites page did not load"
                font.bold: true
                font.pixelSize: Qt.application.font.pixelSize * 1.2
                wrapMode: Text.Wrap
            }
            Label {
                objectName: "pageProblem"
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: root.viewModel.pageProblem
                color: palette.placeholderText
                wrapMode: Text.Wrap
            }
            AppButton {
                objectName: "tryAgain"
                Layout.alignment: Qt.AlignHCenter
                Layout.topMargin: 4
                text: "Try Again"
                prominent: true
                icon.name: Symbols.icon("arrow.clockwise")
                onClicked: root.retry()
            }
        }
    }
}
