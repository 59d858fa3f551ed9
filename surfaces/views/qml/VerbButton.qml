// One button in the verb style of its role: primary is a filled capsule,
// quiet and danger are text only.
import QtQuick

Item {
    id: button
    property string verb: ""
    property string role: "quiet"
    property bool small: false
    signal pressed()
    implicitWidth: label.implicitWidth + (role === "primary" ? 32 : 0)
    implicitHeight: small ? 38 : 44

    Rectangle {
        anchors.fill: parent
        visible: button.role === "primary"
        radius: height / 2
        color: theme.primary
    }
    Text {
        id: label
        anchors.centerIn: parent
        text: button.verb
        font.pixelSize: button.small ? 15 : 17
        font.weight: Font.Medium
        opacity: area.pressed ? 0.7 : 1
        color: button.role === "primary" ? theme.onPrimary
             : button.role === "danger" ? theme.error : theme.secondary
    }
    MouseArea {
        id: area
        anchors.fill: parent
        onClicked: button.pressed()
    }
}
