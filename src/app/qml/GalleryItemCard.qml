import QtQuick
import QtQuick.Controls
import Lumivane

// One post in the browse gallery: its thumbnail (or a progress indicator
// while there is none), the video's quality, the selection mark or the
// download's status, what the library has of it, and the upscale or unlike
// state with the unlike button. With the keyboard: Space or Return selects
// it while browsing, Delete unlikes it where the unlike button shows.
Item {
    id: root
    required property BrowseGalleryViewModel gallery
    required property string postId
    required property int phase
    // The gallery model's row: isSelected, libraryStatus, videoType, ...
    required property var item
    signal toggleSelect()
    signal unlike()

    readonly property bool browsing: phase === Grok.Browsing
    readonly property bool selected: item.isSelected
    readonly property int radius: 8
    // In the row, "no status" is undefined.
    readonly property bool hasUnlikeStatus: item.unlikeStatus !== undefined
    readonly property bool hasUpscaleStatus: item.upscaleStatus !== undefined
    readonly property bool downloaded: item.downloadStatus === Grok.Completed
    // Selected, but the library had all of it: nothing was fetched.
    readonly property bool alreadyHad: item.downloadStatus === Grok.AlreadyInLibrary
    readonly property bool failed: item.downloadStatus === Grok.Failed

    opacity: browsing && item.libraryStatus === Grok.InLibrary && !selected ? 0.5 : 1

    Keys.onSpacePressed: if (browsing) toggleSelect()
    Keys.onReturnPressed: if (browsing) toggleSelect()
    Keys.onEnterPressed: if (browsing) toggleSelect()
    Keys.onDeletePressed: if (unlikeButton.visible && unlikeCorner.visible) unlike()
    Accessible.role: Accessible.CheckBox
    Accessible.checked: selected

    Rectangle {
        anchors.fill: parent
        radius: root.radius
        color: palette.alternateBase
        border.color: palette.mid
    }
    BrowseThumbnail {
        objectName: "thumbnail"
        anchors.fill: parent
        gallery: root.gallery
        postId: root.postId
        radius: root.radius
    }
    BusyIndicator {
        anchors.centerIn: parent
        visible: !root.item.hasThumbnail && !root.item.thumbnailFailed
        running: visible
    }
    // The site did not give the picture.
    SymbolIcon {
        objectName: "brokenThumbnail"
        anchors.centerIn: parent
        visible: root.item.thumbnailFailed
        symbol: "photo.badge.exclamationmark"
        size: 32
        color: palette.placeholderText
    }
    Rectangle {
        anchors.fill: parent
        radius: root.radius
        color: "transparent"
        border.width: 3
        border.color: UiStyle.blue
        visible: root.browsing && root.selected
    }
    FocusRing {
        objectName: "cardFocusRing"
        anchors.margins: -4
        radius: root.radius + 4
        shown: root.activeFocus
    }
    MouseArea {
        id: pointer
        anchors.fill: parent
        hoverEnabled: true
        onClicked: root.toggleSelect()
        ToolTip.visible: containsMouse && root.failed && root.item.failureReason !== ""
        ToolTip.delay: 400
        ToolTip.text: "Download failed: " + root.item.failureReason
    }

    // A white symbol on a coloured disc reads on any picture; "circle" is
    // an empty ring.
    component Mark: Rectangle {
        id: mark
        property string symbol: "circle"
        property color fill: Qt.rgba(0, 0, 0, 0.45)
        readonly property bool ring: symbol === "circle"
        width: 22
        height: 22
        radius: 11
        color: ring ? Qt.rgba(0, 0, 0, 0.25) : fill
        border.width: ring ? 2 : 0
        border.color: "white"
        SymbolIcon {
            anchors.centerIn: parent
            visible: !mark.ring
            // The disc is the circle already.
            symbol: mark.symbol.endsWith(".circle.fill") ? mark.symbol.slice(0, -".circle.fill".length) : mark.symbol
            size: 14
            color: "white"
        }
    }
    component Badge: Rectangle {
        id: badge
        property alias text: label.text
        property bool busy: false
        implicitWidth: content.implicitWidth + 10
        implicitHeight: content.implicitHeight + 4
        radius: 4
        color: Qt.rgba(0, 0, 0, 0.6)
        Row {
            id: content
            anchors.centerIn: parent
            spacing: 3
            BusyIndicator {
                palette.text: "white"  // drawn on a dark badge
                visible: badge.busy
                running: visible
                width: 12
                height: 12
                padding: 0
            }
            Label {
                id: label
                color: "white"
                font.pixelSize: Qt.application.font.pixelSize * 0.8
                font.bold: true
            }
        }
    }

    // The video's quality.
    Badge {
        objectName: "videoBadge"
        anchors { top: parent.top; right: parent.right; margins: 6 }
        visible: root.item.videoType !== undefined
        text: root.item.videoType === Grok.Hd ? "HD" : "SD"
        color: root.item.videoType === Grok.Hd ? UiStyle.green : UiStyle.blue
    }

    // Selection while browsing, the download's status afterwards.
    Item {
        anchors { top: parent.top; left: parent.left; margins: 6 }
        width: 22
        height: 22
        Mark {
            objectName: "selectionMark"
            visible: root.browsing
            symbol: root.selected ? "checkmark.circle.fill" : "circle"
            fill: UiStyle.blue
        }
        Mark {
            objectName: "downloadMark"
            visible: !root.browsing && root.item.downloadStatus !== undefined
                     && root.item.downloadStatus !== Grok.Downloading
            symbol: root.downloaded || root.alreadyHad ? "checkmark.circle.fill"
                  : root.failed ? "xmark.circle.fill" : "clock"
            fill: root.downloaded ? UiStyle.green : root.failed ? UiStyle.red : Qt.rgba(0, 0, 0, 0.45)
        }
        BusyIndicator {
            palette.text: "white"  // drawn on a dark badge
            anchors.fill: parent
            padding: 0
            visible: !root.browsing && root.item.downloadStatus === Grok.Downloading
            running: visible
        }
    }

    // What the library has of it.
    Badge {
        objectName: "libraryBadge"
        anchors { bottom: parent.bottom; left: parent.left; margins: 6 }
        visible: (root.browsing && root.item.libraryStatus !== Grok.New) || root.alreadyHad
        text: root.item.libraryStatus === Grok.NewVideoAvailable ? "New Video"
            : root.item.libraryStatus === Grok.HdUpgradeAvailable ? "HD Upgrade" : "In Library"
        color: root.item.libraryStatus === Grok.InLibrary ? Qt.rgba(0, 0, 0, 0.6) : UiStyle.orange
    }

    // Why the download failed, in short, under the failed mark (the bottom
    // row may hold the upscale's badge); the tool tip has it whole.
    Rectangle {
        objectName: "failureBadge"
        anchors { top: parent.top; left: parent.left; topMargin: 34; leftMargin: 6 }
        visible: root.failed && root.item.failureReason !== ""
        width: Math.min(failureText.implicitWidth + 10, parent.width - 12)
        height: failureText.implicitHeight + 4
        radius: 4
        color: UiStyle.red
        Label {
            id: failureText
            objectName: "failureText"
            anchors.fill: parent
            anchors.leftMargin: 5
            anchors.rightMargin: 5
            verticalAlignment: Text.AlignVCenter
            text: root.item.failureReason
            elide: Text.ElideRight
            color: "white"
            font.pixelSize: Qt.application.font.pixelSize * 0.8
            font.bold: true
        }
    }

    // The upscale's state, else the unlike corner.
    Badge {
        objectName: "upscaleBadge"
        anchors { bottom: parent.bottom; right: parent.right; margins: 6 }
        visible: root.hasUpscaleStatus
        busy: root.item.upscaleStatus === Grok.Pending || root.item.upscaleStatus === Grok.Requesting
        text: busy ? "Upscaling" : root.item.upscaleStatus === Grok.Success ? "Upscale Sent" : "Upscale Failed"
        color: busy ? Qt.rgba(0, 0, 0, 0.6) : root.item.upscaleStatus === Grok.Success ? UiStyle.green : UiStyle.red
    }
    Item {
        id: unlikeCorner
        objectName: "unlikeCorner"
        anchors { bottom: parent.bottom; right: parent.right; margins: 6 }
        width: 26
        height: 26
        // Also for a post unliked earlier on this page, in every phase.
        visible: !root.hasUpscaleStatus
                 && ((root.phase === Grok.Done && (root.downloaded || root.alreadyHad)) || root.hasUnlikeStatus)
        RoundButton {
            id: unlikeButton
            objectName: "unlikeButton"
            anchors.fill: parent
            padding: 4
            focusPolicy: Qt.NoFocus  // the card's Delete key unlikes
            visible: !root.hasUnlikeStatus
            contentItem: Item {
                SymbolIcon {
                    anchors.centerIn: parent
                    symbol: "heart.slash"
                    size: 14
                    color: palette.buttonText
                }
            }
            onClicked: root.unlike()
            ToolTip.visible: hovered
            ToolTip.delay: 600
            ToolTip.text: "Unlike (Delete)"
        }
        BusyIndicator {
            palette.text: "white"  // drawn on a dark badge
            anchors.fill: parent
            padding: 0
            visible: root.item.unlikeStatus === Grok.Pending || root.item.unlikeStatus === Grok.Requesting
            running: visible
        }
        Mark {
            objectName: "unlikeMark"
            anchors.centerIn: parent
            visible: root.item.unlikeStatus === Grok.Success || root.item.unlikeStatus === Grok.Failed
            symbol: root.item.unlikeStatus === Grok.Success ? "heart.slash.fill" : "xmark.circle.fill"
            fill: root.item.unlikeStatus === Grok.Success ? UiStyle.green : UiStyle.red
        }
    }
}
