// The conversation: its turns top to bottom, kept scrolled to the end. On
// every change of the newest turn it glides there (0.16 s, easing out) at
// once and again 0.16 s later, when late parts have their sizes; each
// glide runs to its end, and one asked for meanwhile follows it to the end
// as it is by then. A scroll indicator shows while it moves. A newest turn
// taller than the view is shown from its top: a screen opens at its
// beginning. Once the user moves the feed (the wheel, a drag, the keys, the
// keyboard going to a control), later changes of the same screen in the
// newest turn leave it where the user has it: only a new turn, or another
// screen in the newest turn, takes it to the end again. A control with the
// keyboard that an update takes away hands it on to the newest turn's first
// control (the same form field, when that is made anew) once the feed rests;
// so does a control of an earlier turn that still has it when a new turn
// comes.
// A form that comes, or comes again made anew (the node turned down what
// was sent from it), takes the keyboard into its first empty field, or its
// first field, unless the user has it elsewhere: in a field, in a line
// being typed, in another part of the window.
import QtQuick
import QtQuick.Controls

Flickable {
    id: feed
    objectName: "feedView"
    clip: true
    contentHeight: turns.height + 24
    // Whether the user holds the feed at a place of their own, and the
    // newest turn's screen they hold it on.
    property bool held: false
    property string heldOn: ""
    // Read from the model itself, which has the change before the turn
    // views do.
    function newestKey() {
        const turns = session.feed
        const count = turns.rowCount()
        if (count === 0) return ""
        const newest = turns.data(turns.index(count - 1, 0), Qt.UserRole + 1)
        if (!newest) return ""
        const object = newest.object
        return String(newest.run) + "/" + String(newest.id) + "/"
            + (object && object.name !== undefined ? object.name : "")
    }
    // The user moved the feed (the keys and the keyboard's focus say so
    // here; a drag, a flick and the wheel start a movement).
    function hold() {
        held = true
        heldOn = newestKey()
    }
    // The user's place, kept inside the feed as it grows or shrinks.
    function keepPlace() {
        const most = Math.max(0, contentHeight - height)
        if (contentY > most) contentY = most
    }
    function end() {
        const bottom = contentHeight - height
        let top = bottom
        const parts = turns.children
        for (let i = parts.length - 1; i >= 0; --i) {
            if (parts[i].objectName === "turn") {
                top = turns.y + parts[i].y - 12
                break
            }
        }
        return Math.max(0, Math.min(bottom, top))
    }
    // The glides asked for while one runs or the user scrolls: each waits
    // its turn and none is dropped.
    property int waitingGlides: 0
    function toEnd() {
        if (glide.running || moving) ++waitingGlides
        else glideToEnd()
    }
    function glideToEnd() {
        const to = end()
        if (contentY === to) return
        glide.from = contentY
        glide.to = to
        glide.start()
    }
    function nextGlide() {
        while (waitingGlides > 0 && !glide.running && !moving) {
            --waitingGlides
            glideToEnd()
        }
    }
    // A change of size keeps the end in view: at once when the feed opens
    // or the window resizes, by the glides while the newest turn changes (a
    // glide under way ends where the end was, and one more then follows).
    function holdEnd() {
        if (glide.running || waitingGlides > 0) {
            if (waitingGlides === 0) ++waitingGlides
        } else if (lateRequests > 0) {
            toEnd()
        } else if (held) {
            keepPlace()
        } else {
            contentY = end()
        }
    }
    // Each change of the newest turn asks for the end twice, at once and
    // 0.16 s later; a request runs once and none is dropped for a later one.
    property int lateRequests: 0
    function follow() {
        if (keyboardPending) keyboardWait.restart()
        if (held && heldOn === newestKey()) {
            keepPlace()
            // Looked at once the turn has its new parts, not the old ones
            // it still shows while the change comes in.
            keyboardWait.restart()
            return
        }
        held = false
        toEnd()
        ++lateRequests
        lateRequest.createObject(feed)
    }
    Component {
        id: lateRequest
        Timer {
            interval: 160
            running: true
            onTriggered: {
                --feed.lateRequests
                feed.toEnd()
                feed.rested()
                destroy()
            }
        }
    }
    NumberAnimation {
        id: glide
        objectName: "feedGlide"
        target: feed
        property: "contentY"
        duration: 160
        easing.type: Easing.OutCubic
        onRunningChanged: if (!running) {
            Qt.callLater(feed.nextGlide)
            Qt.callLater(feed.rested)
        }
    }
    // The user's own scrolling takes over from a glide; the glides still
    // asked for run once the user lets the feed rest.
    onMovementStarted: {
        glide.stop()
        hold()
    }
    onMovementEnded: nextGlide()
    // Only the newest turn is followed: a change of an earlier one leaves
    // the view where the user has it.
    Connections {
        target: session.feed
        function onDataChanged(topLeft, bottomRight) {
            if (bottomRight.row === session.feed.rowCount() - 1) feed.follow()
        }
        function onRowsInserted() {
            feed.held = false
            feed.follow()
        }
    }
    onHeightChanged: holdEnd()
    onContentHeightChanged: holdEnd()

    // The control of the feed that has the keyboard. When an update takes
    // it away (its screen changed, or a newer turn took its actions), the
    // keyboard goes on to the newest turn's first control once the feed
    // rests there, rather than back to the layout, where Tab would start
    // again from the window's top.
    property Item keyboardControl: null
    property bool keyboardPending: false
    // The name of a form field that had it: the same field made anew takes
    // the keyboard back.
    property string keyboardField: ""
    // An update may come in several steps: the keyboard waits until the
    // newest turn has been still as long as its late parts take.
    Timer {
        id: keyboardWait
        interval: 160
        onTriggered: feed.rested()
    }
    // A control of the newest turn keeps the keyboard through an update of
    // its screen; when the turn goes on to another screen (its title says
    // so), its place there (the first button, say) means something else
    // now, and the new screen's first control takes the keyboard from it.
    property string keyboardScreen: ""
    // The newest turn as it was when the keyboard went to its control.
    property string keyboardNewest: ""
    function newestTurn() {
        for (let i = turns.children.length - 1; i >= 0; --i) {
            if (turns.children[i].objectName === "turn") return turns.children[i]
        }
        return null
    }
    function inTurn(item, turn) {
        for (let p = item; p && turn; p = p.parent) if (p === turn) return true
        return false
    }
    function screenMoved() {
        const item = feed.Window.activeFocusItem
        if (!item || !item.activeFocusOnTab || !feed.holds(item)) return
        const newest = feed.newestTurn()
        if (!feed.inTurn(item, newest)) {
            // A control of an earlier turn that had the keyboard before a
            // new turn came (given back to it as the palette closed, say)
            // belongs to a screen that is gone: the newest turn takes the
            // keyboard.
            if (!newest || feed.newestKey() === feed.keyboardNewest) return
            const entry = feed.entryOf(newest)
            if (entry) entry.forceActiveFocus(Qt.TabFocusReason)
            return
        }
        const title = session.screenLayout.title || ""
        if (title === feed.keyboardScreen) return
        feed.keyboardScreen = title
        const first = feed.entryOf(newest)
        if (first && first !== item) first.forceActiveFocus(Qt.TabFocusReason)
    }
    function holds(item) {
        for (let p = item; p; p = p.parent) if (p === feed) return true
        return false
    }
    Connections {
        target: feed.Window.window
        function onActiveFocusItemChanged() {
            const item = feed.Window.activeFocusItem
            if (item && item.activeFocusOnTab) {
                feed.keyboardControl = feed.holds(item) ? item : null
                feed.keyboardScreen = feed.inTurn(item, feed.newestTurn()) ? session.screenLayout.title || "" : ""
                feed.keyboardNewest = feed.newestKey()
                feed.keyboardField = item.objectName.startsWith("field.") ? item.objectName : ""
                feed.keyboardPending = false
            } else if (feed.keyboardControl) {
                // Looked at once the update is in: a control that goes is
                // still whole while it gives the keyboard up.
                Qt.callLater(feed.keyboardLeft)
            }
        }
    }
    function keyboardLeft() {
        const control = feed.keyboardControl
        if (control && control.visible && control.enabled && feed.holds(control)) return
        feed.keyboardControl = null
        feed.keyboardPending = true
        keyboardWait.restart()
    }
    // The first control under `item` in the order Tab walks it, or the
    // first named `name` when a name is given.
    function firstControl(item, name) {
        for (let i = 0; i < item.children.length; ++i) {
            const child = item.children[i]
            if (!child.visible || !child.enabled) continue
            if (child.activeFocusOnTab && (name === "" || child.objectName === name)) return child
            const inner = feed.firstControl(child, name)
            if (inner) return inner
        }
        return null
    }
    // The fields of a form under `item`, in the order Tab walks them.
    function fieldsOf(item, found) {
        for (let i = 0; i < item.children.length; ++i) {
            const child = item.children[i]
            if (!child.visible || !child.enabled) continue
            if (child.activeFocusOnTab && child.objectName.startsWith("field.")) found.push(child)
            feed.fieldsOf(child, found)
        }
        return found
    }
    // Where the keyboard starts in `turn`: a form's first empty field (a
    // secret one always starts empty), else its first field, else the
    // first control.
    function formEntry(turn) {
        const fields = feed.fieldsOf(turn, [])
        for (let i = 0; i < fields.length; ++i) {
            if (fields[i].text.length === 0) return fields[i]
        }
        return fields.length > 0 ? fields[0] : null
    }
    function entryOf(turn) {
        return feed.formEntry(turn) || feed.firstControl(turn, "")
    }
    // The newest turn's form as last looked at: its screen and version.
    property string formSeen: ""
    // The keyboard waits for the user's next step: nowhere, on the layout,
    // in the empty input line, or on what the user pressed in the feed (a
    // button, a row, a text they selected), not in a field.
    function keyboardIdle(item) {
        if (!item) return true
        for (let p = feed; p; p = p.parent) if (p === item) return true
        if (item.objectName === "inputField") return session.input.length === 0
        return feed.holds(item) && !item.objectName.startsWith("field.")
    }
    // Only at the screen size: the reply layout keeps the keyboard itself.
    function formCame() {
        const turn = feed.newestTurn()
        if (!turn || !feed.enabled || !feed.visible || session.size !== 2) return
        const entry = feed.formEntry(turn)
        if (!entry) return
        const seen = feed.newestKey() + "@" + session.version
        if (seen === feed.formSeen) return
        feed.formSeen = seen
        if (feed.keyboardIdle(feed.Window.activeFocusItem)) feed.giveField(entry)
    }
    // A field the feed hands the keyboard to comes with the newest turn's
    // end (the line that says what was wrong, the buttons), whatever place
    // the user held the feed at: it grows meanwhile, its art coming, say.
    function giveField(field) {
        if (feed.held) {
            feed.held = false
            feed.contentY = feed.end()
        }
        field.forceActiveFocus(Qt.TabFocusReason)
    }
    // The feed rests at the newest turn's update: the keyboard goes where
    // that update left it room to go.
    function rested() {
        if (feed.lateRequests > 0 || feed.waitingGlides > 0 || glide.running || keyboardWait.running) return
        feed.placeKeyboard()
        feed.screenMoved()
        feed.formCame()
    }
    function placeKeyboard() {
        if (!feed.keyboardPending) return
        feed.keyboardPending = false
        const item = feed.Window.activeFocusItem
        // Another control took it meanwhile, or this feed is going.
        if ((item && item.activeFocusOnTab) || !feed.enabled || !feed.visible) return
        const turn = feed.newestTurn()
        if (!turn) return
        const same = feed.keyboardField !== "" ? feed.firstControl(turn, feed.keyboardField) : null
        if (same) {
            same.forceActiveFocus(Qt.TabFocusReason)
            return
        }
        const field = feed.formEntry(turn)
        if (field) {
            feed.giveField(field)
            return
        }
        const first = feed.firstControl(turn, "")
        if (first) first.forceActiveFocus(Qt.TabFocusReason)
    }
    ScrollIndicator.vertical: ScrollIndicator { objectName: "feedIndicator" }

    Column {
        id: turns
        objectName: "feedColumn"
        x: (feed.width - width) / 2
        y: 12
        width: Math.min(theme.tokens.dimension.feedColumn, feed.width)
        spacing: 16
        Repeater {
            model: session.feed
            TurnView { width: turns.width }
        }
        Item { objectName: "feed.end"; width: 1; height: 1 }
    }
}
