// The scene: the layout of the surface size on a window background, with
// the character drawn behind it at the spot the layout keeps for the orb.
// The reply and screen layouts are not built yet; every size shows the rest
// layout. A change of layout cross-fades (not under reduced motion).
// Escape belongs to the window (it stops or goes back).
import QtQuick
import Kova.Character

Rectangle {
    id: scene
    color: theme.window

    readonly property QtObject sessionModel: session
    readonly property QtObject themeModel: theme

    // One surface over the whole window; the orb's slot only says where
    // the character stands and how wide it is.
    CharacterSurface {
        anchors.fill: parent
        session: scene.sessionModel
        theme: scene.themeModel
        mode: "window"
        place: rest.orbSlot
    }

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
