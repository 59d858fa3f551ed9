// Five bars that follow the microphone level.
import QtQuick

Row {
    spacing: 2
    Accessible.ignored: true
    height: theme.tokens.dimension.waveMax
    // Five bars made once: a model of the heights themselves would make
    // new bars at every level, and nothing would ease.
    Repeater {
        model: 5
        Rectangle {
            required property int index
            objectName: "waveBar"
            anchors.verticalCenter: parent.verticalCenter
            width: theme.tokens.dimension.waveBar
            height: session.wave[index]
            radius: 1.5
            color: theme.kova
            Behavior on height {
                NumberAnimation { duration: 80; easing.type: Easing.OutQuad }
            }
        }
    }
}
