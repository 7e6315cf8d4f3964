pragma Singleton
import QtQuick

// The status colours of the screens, the same hues in both themes, and the
// colour of a status part's tint.
QtObject {
    readonly property color green: "#2e9a48"
    readonly property color red: "#d23c3c"
    readonly property color orange: "#e07800"
    readonly property color blue: "#2f7fe8"

    // "green", "red", "orange", "blue"; "secondary" and "" take the palette's
    // secondary and primary text colours.
    function of(tint, palette) {
        switch (tint) {
        case "green": return green
        case "red": return red
        case "orange": return orange
        case "blue": return blue
        case "secondary": return palette.placeholderText
        default: return palette.windowText
        }
    }
}
