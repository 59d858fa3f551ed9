// Five bars that follow the microphone level.
import QtQuick

Row {
    spacing: 2
    Accessible.ignored: true
    height: 18
    Repeater {
        model: session.wave
        Rectangle {
            anchors.verticalCenter: parent.verticalCenter
            width: 3
            height: modelData
            radius: 1.5
            color: theme.kova
            Behavior on height {
                NumberAnimation { duration: 80; easing.type: Easing.OutQuad }
            }
        }
    }
}
