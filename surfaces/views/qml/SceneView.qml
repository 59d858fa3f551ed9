// The scene: the layout of the surface size on a window background. The
// reply and screen layouts are not built yet; every size shows the rest
// layout. A change of layout cross-fades (not under reduced motion).
import QtQuick

Rectangle {
    id: scene
    color: theme.window
    focus: true

    Keys.onEscapePressed: session.escape()

    RestLayout {
        id: rest
        anchors.fill: parent
        opacity: 1
        Behavior on opacity {
            enabled: !theme.reduceMotion
            NumberAnimation { duration: 220 }
        }
    }
}
