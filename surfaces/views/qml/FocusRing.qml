// Where the keyboard is: a ring 2 wide in the theme's focus colour, `gap`
// outside its parent, drawn while the parent has the keyboard. The parent
// hands its key presses to `key`: Return, Enter or Space (not repeated)
// is `activated`, and the press is used.
import QtQuick

Rectangle {
    id: ring
    objectName: "focusRing"
    property real gap: 4
    signal activated()
    function key(event) {
        if (event.isAutoRepeat) return
        if (event.key !== Qt.Key_Return && event.key !== Qt.Key_Enter && event.key !== Qt.Key_Space) return
        if (event.modifiers & (Qt.ControlModifier | Qt.AltModifier | Qt.MetaModifier)) return
        event.accepted = true
        ring.activated()
    }
    anchors.fill: parent
    anchors.margins: -gap
    z: 100
    visible: parent.activeFocus
    color: "transparent"
    radius: 6
    border.width: 2
    border.color: theme.focus
    Accessible.ignored: true
}
