// The scene: the layout of the surface size on a window background, with
// the character drawn behind it at the spot the layout keeps for the orb.
// A layout that comes fades in over 0.22 s and one that goes fades out
// over the same time, reduced motion or not (a fade moves nothing); a
// going layout takes no input. Escape belongs to the window (it stops or
// goes back) unless the palette or a menu is open: then that takes it.
// Ctrl with a digit (or another numeric character, «½», «Ⅷ») runs the
// catalogue's entry whose shortcut ends in it, whether or not the palette
// is open. The keys the control with the keyboard leaves scroll what is
// shown (the palette's list while it is open, else the layout's scroll
// area): the arrows up and down by a line, Page Up and Page Down by a view
// less a line, Home and End to the start and the end. Tab and Shift+Tab go
// from control to control, and a control that gets the keyboard is
// scrolled into view.
import QtQuick
import Kova.Character

Rectangle {
    id: scene
    color: theme.window

    readonly property QtObject sessionModel: session
    readonly property QtObject themeModel: theme
    readonly property QtObject paletteModel: paletteState
    readonly property Item layout: session.size === 0 ? rest : upper.item
    // Whether the input line of the layout shown has the keyboard. The
    // scene keeps it, so a layout that comes finds it as the one that went
    // left it: the rest layout sets it, the reply layout clears it, the
    // screen layout only follows it.
    property bool typing: false

    // The reply or the screen layout lives in one of two loaders: the one
    // in front holds the layout of the size shown, the other keeps a layout
    // that went away while it fades out.
    property int front: 0
    readonly property Loader upper: front === 0 ? upperA : upperB
    readonly property string upperFile: session.size === 1 ? "ReplyLayout.qml" : session.size === 2 ? "ScreenLayout.qml" : ""
    onUpperFileChanged: {
        const going = upper
        if (going.file === upperFile) return
        if (going.item === null) {
            going.file = upperFile
            return
        }
        leave.stop()
        leave.done()
        front = 1 - front
        upper.file = upperFile
        leave.target = going
        leave.start()
        // Back at rest the keyboard goes to the rest layout's input.
        if (upperFile === "") scene.showRest()
    }
    function showRest() {
        rest.shown()
        if (!paletteState.shown) rest.forceActiveFocus()
    }
    Component.onCompleted: scene.showRest()

    readonly property Item scroller: paletteState.shown
        ? (paletteLoader.item ? paletteLoader.item.scroller : null)
        : (scene.layout && scene.layout.scroller ? scene.layout.scroller : null)
    Keys.onPressed: (event) => { if (scene.scrollByKey(event)) event.accepted = true }
    function scrollByKey(event) {
        const view = scene.scroller
        if (!view || (event.modifiers & (Qt.AltModifier | Qt.MetaModifier))) return false
        const most = Math.max(0, view.contentHeight - view.height)
        if (most <= 0) return false
        const line = 40
        const page = Math.max(line, view.height - line)
        let to
        switch (event.key) {
        case Qt.Key_Up: to = view.contentY - line; break
        case Qt.Key_Down: to = view.contentY + line; break
        case Qt.Key_PageUp: to = view.contentY - page; break
        case Qt.Key_PageDown: to = view.contentY + page; break
        case Qt.Key_Home: to = 0; break
        case Qt.Key_End: to = most; break
        default: return false
        }
        view.contentY = Math.max(0, Math.min(most, to))
        if (typeof view.hold === "function") view.hold()
        return true
    }
    // The control that got the keyboard, whole in each scroll area around
    // it, the innermost first (its top when it is taller than the area).
    function reveal(item) {
        if (!item || !item.activeFocusOnTab) return
        const margin = 8
        let inner = item
        for (let area = item.parent; area; area = area.parent) {
            if (typeof area.flick !== "function" || !area.contentItem) continue
            const at = inner.mapToItem(area.contentItem, 0, 0, inner.width, inner.height)
            const most = Math.max(0, area.contentHeight - area.height)
            let to = area.contentY
            if (at.y + at.height + margin > to + area.height) to = at.y + at.height + margin - area.height
            if (at.y - margin < to) to = at.y - margin
            to = Math.max(0, Math.min(most, to))
            if (to !== area.contentY) {
                area.contentY = to
                if (typeof area.hold === "function") area.hold()
            }
            inner = area
        }
    }
    Connections {
        target: scene.Window.window
        function onActiveFocusItemChanged() { scene.reveal(scene.Window.activeFocusItem) }
    }

    // One surface over the whole window; the orb's slot only says where
    // the character stands and how wide it is.
    CharacterSurface {
        anchors.fill: parent
        session: scene.sessionModel
        theme: scene.themeModel
        mode: "window"
        place: scene.layout ? scene.layout.orbSlot : rest.orbSlot
    }

    // Whatever of the background takes no press of its own moves the window.
    MouseArea {
        objectName: "sceneDrag"
        anchors.fill: parent
        onPressed: scene.Window.window.startSystemMove()
    }

    RestLayout {
        id: rest
        objectName: "restLayout"
        anchors.fill: parent
        visible: opacity > 0
        opacity: session.size === 0 ? 1 : 0
        // Fading out, it takes no input.
        enabled: session.size === 0
        typing: scene.typing
        onTypingMoved: (typing) => { if (session.size === 0) scene.typing = typing }
        Behavior on opacity {
            NumberAnimation { duration: 220; easing.type: Easing.OutCubic }
        }
    }

    // The reply or the screen layout, made while its size is shown.
    component Upper: Loader {
        id: loader
        property string file: ""
        readonly property bool inFront: scene.upper === loader
        anchors.fill: parent
        z: inFront ? 1 : 0
        enabled: inFront
        focus: inFront
        source: file
        Binding {
            target: loader.item
            when: loader.item !== null
            property: "typing"
            value: scene.typing
        }
        Connections {
            target: loader.item
            function onTypingMoved(typing) { if (loader.inFront) scene.typing = typing }
        }
        // An open palette keeps the keyboard.
        onLoaded: {
            upperFade.target = item
            upperFade.restart()
            if (item.shown) item.shown()
            const keyboard = paletteState.shown ? paletteLoader : item
            keyboard.forceActiveFocus()
        }
        // Back at rest (the user went back, or a new daemon run reset the
        // size) the keyboard goes to the rest layout's input, not nowhere.
        onItemChanged: if (inFront && !item) scene.showRest()
    }
    Upper { id: upperA }
    Upper { id: upperB }

    NumberAnimation {
        id: upperFade
        property: "opacity"
        from: 0
        to: 1
        duration: 220
        easing.type: Easing.OutCubic
    }

    NumberAnimation {
        id: leave
        objectName: "layoutLeave"
        property: "opacity"
        from: 1
        to: 0
        duration: 220
        easing.type: Easing.OutCubic
        function done() {
            if (target === null) return
            target.file = ""
            target.opacity = 1
            target = null
        }
        onFinished: done()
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

    // A key typed into a text the user selected goes on in the input line:
    // the keyboard goes back to the layout shown (or the palette, when open).
    Connections {
        target: session
        function onKeyboardReturned() {
            const keyboard = paletteState.shown ? paletteLoader : scene.inputOf(scene.layout) || scene.layout
            if (keyboard) keyboard.forceActiveFocus()
        }
    }
    function inputOf(item) {
        if (!item) return null
        if (item.objectName === "inputField") return item
        for (let i = 0; i < item.children.length; ++i) {
            const found = inputOf(item.children[i])
            if (found) return found
        }
        return null
    }

    // The command palette over everything (the layout in front too), made
    // afresh at each opening.
    Loader {
        id: paletteLoader
        anchors.fill: parent
        z: 2
        active: paletteState.shown
        sourceComponent: PaletteView { paletteState: scene.paletteModel }
        onLoaded: item.forceActiveFocus()
        onActiveChanged: if (!active) (session.size === 0 ? rest : upper).forceActiveFocus()
    }
}
