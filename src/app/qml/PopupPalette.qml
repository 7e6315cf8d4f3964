import QtQuick

// Passes a popup's palette on to the items in it. Qt hands a palette change
// of the window (a theme switched) to a popup's own surface but not on to
// the controls in it, which would keep the old theme's colours until the
// popup is made anew; so every item of the popup takes the new palette here.
// Every sheet and pop-over has one.
QtObject {
    id: passer
    required property QtObject popup  // a Popup

    function pass(item) {
        item.palette = passer.popup.palette
        const children = item.children
        for (let i = 0; i < children.length; ++i)
            passer.pass(children[i])
    }

    readonly property Connections onPaletteChange: Connections {
        target: passer.popup.palette
        function onChanged() {
            for (const item of [passer.popup.contentItem, passer.popup.header, passer.popup.footer])
                if (item)
                    passer.pass(item)
        }
    }
}
