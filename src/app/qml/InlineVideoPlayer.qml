import QtQuick
import QtMultimedia

// A tile's video playing in place: from the start, looping, without
// controls, muted or not as the settings say. The player goes with the item.
Item {
    id: root
    objectName: "inlineVideo"
    required property url source
    property bool muted: true
    readonly property bool playing: player.playbackState === MediaPlayer.PlayingState
    readonly property int position: player.position

    VideoOutput {
        id: output
        anchors.fill: parent
        fillMode: VideoOutput.PreserveAspectCrop
    }
    AudioOutput {
        id: audio
        muted: root.muted
    }
    MediaDevices { id: devices }
    MediaPlayer {
        id: player
        source: root.source
        loops: MediaPlayer.Infinite
        videoOutput: output
        // A muted clip needs no sound device at all; without one, a sound
        // output would hold the clip at its first frame.
        audioOutput: !root.muted && devices.audioOutputs.length > 0 ? audio : null
    }
    Component.onCompleted: player.play()
    Component.onDestruction: player.stop()
}
