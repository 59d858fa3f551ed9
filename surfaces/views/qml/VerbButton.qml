// One button in the verb style of its role: primary is a filled capsule,
// 24 in from each end, 44 high (38 small); quiet and danger are their text
// alone. The text is 17 on 22, semibold on the capsule, medium otherwise,
// dimmed while held down. A capsule takes clicks inside its rounded ends
// only. Tab reaches it (unless `tabStop` is false, as in a menu the arrows
// go through); Return, Enter or Space presses it.
import QtQuick
import Kova.Shapes

Item {
    id: button
    property string verb: ""
    property string role: "quiet"
    property bool small: false
    property bool tabStop: true
    signal pressed()
    activeFocusOnTab: tabStop && visible && enabled
    Keys.onPressed: (event) => ring.key(event)
    implicitWidth: label.implicitWidth + (role === "primary" ? 48 : 0)
    implicitHeight: role === "primary" ? (small ? theme.tokens.dimension.buttonSmall : theme.tokens.dimension.button) : label.implicitHeight
    Accessible.role: Accessible.Button
    Accessible.name: verb

    ContinuousRect {
        id: capsule
        anchors.fill: parent
        visible: button.role === "primary"
        radius: height / 2
        color: theme.primary
    }
    TypeText {
        id: label
        objectName: "verbLabel"
        anchors.centerIn: parent
        text: button.verb
        textFormat: Text.PlainText
        step: theme.tokens.typeScale.row
        verticalAlignment: Text.AlignVCenter
        font.weight: button.role === "primary" ? Font.DemiBold : Font.Medium
        opacity: area.pressed ? 0.7 : 1
        color: button.role === "primary" ? theme.onPrimary
             : button.role === "danger" ? theme.error : theme.secondary
    }
    FocusRing {
        id: ring
        radius: button.role === "primary" ? height / 2 : 6
        onActivated: button.pressed()
    }
    MouseArea {
        id: area
        anchors.fill: parent
        containmentMask: button.role === "primary" ? capsule : null
        onClicked: button.pressed()
    }
}
