import QtQuick

// A sheet, an alert or a menu made the first time it is needed and kept from
// then on: the window's first screen does not wait for what nobody has
// opened yet.
Loader {
    active: false

    // The object, made now when it was not yet.
    function get() {
        active = true
        return item
    }
    function open() {
        get().open()
    }
}
