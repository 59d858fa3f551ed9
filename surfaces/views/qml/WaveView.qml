// Five bars that follow the microphone level.
import QtQuick
import Kova.Shapes

Row {
    spacing: 2
    Accessible.ignored: true
    height: theme.tokens.dimension.waveMax
    // Five bars made once: a model of the heights themselves would make
    // new bars at every level, and nothing would ease.
    Repeater {
        model: 5
        ContinuousRect {
            required property int index
            objectName: "waveBar"
            anchors.verticalCenter: parent.verticalCenter
            width: theme.tokens.dimension.waveBar
            height: session.wave[index]
            radius: width / 2
            color: theme.kova
            Behavior on height {
                NumberAnimation { duration: 80; easing.type: Easing.OutQuad }
            }
        }
    }
}
