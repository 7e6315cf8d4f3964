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

    VideoOutput {
        id: output
        anchors.fill: parent
        fillMode: VideoOutput.PreserveAspectCrop
    }
    AudioOutput {
        id: audio
        muted: root.muted
    }
    MediaPlayer {
        id: player
        source: root.source
        loops: MediaPlayer.Infinite
        videoOutput: output
        // A muted clip needs no sound device at all.
        audioOutput: root.muted ? null : audio
    }
    Component.onCompleted: player.play()
    Component.onDestruction: player.stop()
}
