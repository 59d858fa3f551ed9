// The scene: the layout of the surface size on a window background. The
// reply and screen layouts are not built yet; every size shows the rest
// layout. A change of layout cross-fades (not under reduced motion).
// Escape belongs to the window (it stops or goes back).
import QtQuick

Rectangle {
    id: scene
    color: theme.window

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
