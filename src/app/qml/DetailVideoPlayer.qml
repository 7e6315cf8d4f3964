import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtMultimedia
import Lumivane

// The detail overlay's video: plays with sound from the start and loops;
// floating controls (play/pause, position, sound) show while the pointer is
// over it or while it is paused. Space plays and pauses.
Item {
    id: root
    objectName: "detailVideo"
    required property url source
    readonly property bool playing: player.playbackState === MediaPlayer.PlayingState
    readonly property int position: player.position
    readonly property bool hasSound: devices.audioOutputs.length > 0

    function togglePlaying() {
        if (root.playing)
            player.pause()
        else
            player.play()
    }
    function clock(ms) {
        const seconds = Math.floor(Math.max(0, ms) / 1000)
        const rest = seconds % 60
        return Math.floor(seconds / 60) + ":" + (rest < 10 ? "0" : "") + rest
    }

    VideoOutput {
        id: output
        anchors.fill: parent
        fillMode: VideoOutput.PreserveAspectFit
    }
    AudioOutput { id: audio }
    MediaDevices { id: devices }
    MediaPlayer {
        id: player
        source: root.source
        loops: MediaPlayer.Infinite
        videoOutput: output
        // Without a sound device, a sound output would hold the clip at its
        // first frame.
        audioOutput: root.hasSound ? audio : null
        onSourceChanged: play()
    }
    Component.onCompleted: player.play()
    Component.onDestruction: player.stop()

    HoverHandler { id: hover }
    TapHandler { onTapped: root.togglePlaying() }

    Rectangle {
        objectName: "detailVideoControls"
        // Over the bottom of the picture itself, not of the letterboxed area.
        readonly property rect picture: output.contentRect.height > 0 ? output.contentRect
                                                                      : Qt.rect(0, 0, root.width, root.height)
        x: picture.x + (picture.width - width) / 2
        y: Math.max(0, picture.y + picture.height - height - 16)
        width: Math.min(picture.width - 32, 560)
        height: controls.implicitHeight + 12
        radius: 10
        color: Qt.rgba(0, 0, 0, 0.6)
        // Hidden while playing, but for the pointer over the video or the
        // keyboard on a button; kept in the Tab order all the while.
        opacity: hover.hovered || !root.playing || playButton.activeFocus || muteButton.activeFocus ? 1 : 0
        Behavior on opacity { NumberAnimation { duration: 150 } }

        RowLayout {
            id: controls
            anchors.fill: parent
            anchors.leftMargin: 8
            anchors.rightMargin: 8
            spacing: 8
            AppToolButton {
                id: playButton
                objectName: "detailVideoPlay"
                icon.name: Symbols.icon(root.playing ? "pause.fill" : "play.fill")
                tint: "white"
                onClicked: root.togglePlaying()
                toolTip: root.playing ? "Pause" : "Play"
            }
            Label {
                text: root.clock(player.position)
                color: "white"
            }
            Slider {
                id: seek
                objectName: "detailVideoPosition"
                Layout.fillWidth: true
                from: 0
                to: Math.max(1, player.duration)
                enabled: player.seekable
                // Dragged with the pointer only: the arrow keys keep stepping
                // through the items, even after a click here.
                focusPolicy: Qt.NoFocus
                onMoved: player.position = value
                // Follows the playback except while dragged.
                Binding on value {
                    when: !seek.pressed
                    value: player.position
                }
            }
            Label {
                text: root.clock(player.duration)
                color: "white"
            }
            AppToolButton {
                id: muteButton
                objectName: "detailVideoMute"
                enabled: root.hasSound
                icon.name: Symbols.icon(audio.muted || !root.hasSound ? "speaker.slash.fill" : "speaker.wave.2.fill")
                tint: "white"
                onClicked: audio.muted = !audio.muted
                toolTip: audio.muted ? "Unmute" : "Mute"
            }
        }
    }
}
