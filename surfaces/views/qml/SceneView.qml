// The scene: the layout of the surface size on a window background, with
// the character drawn behind it at the spot the layout keeps for the orb.
// A layout that comes fades in over 0.22 s and the rest layout also fades
// out (at once under reduced motion). Escape belongs to the window (it
// stops or goes back) unless the palette is open: then the palette takes
// it. Ctrl with a digit runs the catalogue's entry whose shortcut ends in
// that digit, whether or not the palette is open.
import QtQuick
import Kova.Character

Rectangle {
    id: scene
    color: theme.window

    readonly property QtObject sessionModel: session
    readonly property QtObject themeModel: theme
    readonly property QtObject paletteModel: paletteState
    readonly property Item layout: session.size === 0 ? rest : upper.item

    // One surface over the whole window; the orb's slot only says where
    // the character stands and how wide it is.
    CharacterSurface {
        anchors.fill: parent
        session: scene.sessionModel
        theme: scene.themeModel
        mode: "window"
        place: scene.layout ? scene.layout.orbSlot : rest.orbSlot
    }

    RestLayout {
        id: rest
        objectName: "restLayout"
        anchors.fill: parent
        visible: opacity > 0
        opacity: session.size === 0 ? 1 : 0
        Behavior on opacity {
            enabled: !theme.reduceMotion
            NumberAnimation { duration: 220; easing.type: Easing.OutCubic }
        }
    }

    // The reply or the screen layout, made while its size is shown.
    Loader {
        id: upper
        anchors.fill: parent
        focus: true
        source: session.size === 1 ? "ReplyLayout.qml" : session.size === 2 ? "ScreenLayout.qml" : ""
        // An open palette keeps the keyboard.
        onLoaded: {
            if (!theme.reduceMotion) upperFade.restart()
            const keyboard = paletteState.shown ? paletteLoader : item
            keyboard.forceActiveFocus()
        }
        // Back at rest (the user went back, or a new daemon run reset the
        // size) the keyboard goes to the rest layout's input, not nowhere.
        onItemChanged: if (!item && !paletteState.shown) rest.forceActiveFocus()
    }

    NumberAnimation {
        id: upperFade
        target: upper.item
        property: "opacity"
        from: 0
        to: 1
        duration: 220
        easing.type: Easing.OutCubic
    }

    Repeater {
        model: session.paletteKeys
        delegate: Item {
            required property var modelData
            Shortcut {
                sequence: "Ctrl+" + modelData.key
                context: Qt.WindowShortcut
                onActivated: session.paletteChoose(modelData.id)
            }
        }
    }

    // The command palette over everything, made afresh at each opening.
    Loader {
        id: paletteLoader
        anchors.fill: parent
        active: paletteState.shown
        sourceComponent: PaletteView { paletteState: scene.paletteModel }
        onLoaded: item.forceActiveFocus()
        onActiveChanged: if (!active) (session.size === 0 ? rest : upper).forceActiveFocus()
    }
}
