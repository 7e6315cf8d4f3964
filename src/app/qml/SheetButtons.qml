import QtQuick
import QtQuick.Controls
import Lumivane

// The buttons at the foot of a sheet or alert, clear of its edges.
DialogButtonBox {
    padding: UiStyle.sheetPadding
    topPadding: 4
    spacing: UiStyle.spacing
    background: null
}
