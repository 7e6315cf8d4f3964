import QtQuick
import QtWebEngine
import Lumivane

// The favourites page in the import screen: the site's page (or the local copy
// `url` points at) on the import's shared profile, the observer script in it,
// and its messages going to the import's view model through the bridge.
Item {
    id: root
    required property GrokImportViewModel viewModel
    property url url: pageBridge.pageUrl
    readonly property GrokWebBridge bridge: pageBridge
    readonly property WebEngineView webView: page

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
        profile: pageBridge.profile
        webChannel: pageBridge.channel
        url: root.url
        onLoadingChanged: loadingInfo => {
            if (loadingInfo.status === WebEngineView.LoadStartedStatus)
                pageBridge.pageLoadStarted()
            else if (loadingInfo.status === WebEngineView.LoadSucceededStatus)
                pageBridge.pageLoaded()
        }
    }
}
