// The conversation: its turns top to bottom, kept scrolled to the end. On
// every change of the newest turn it glides there (0.16 s, easing out) at
// once and again 0.16 s later, when late parts have their sizes; a scroll
// indicator shows while it moves. A newest turn taller than the view is
// shown from its top: a screen opens at its beginning.
import QtQuick
import QtQuick.Controls

Flickable {
    id: feed
    objectName: "feedView"
    clip: true
    contentHeight: turns.height + 24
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
    // A glide under way keeps going, to where the end is now.
    function toEnd() {
        const to = end()
        if (glide.running ? glide.to !== to : contentY !== to) {
            glide.stop()
            glide.from = contentY
            glide.to = to
            glide.start()
        }
    }
    // A change of size keeps the end in view: at once when the feed opens
    // or the window resizes, by the glide while the newest turn changes.
    function holdEnd() {
        if (glide.running || lateRequests > 0) toEnd()
        else contentY = end()
    }
    // Each change of the newest turn asks for the end twice, at once and
    // 0.16 s later; a request runs once and none is dropped for a later one.
    property int lateRequests: 0
    function follow() {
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
    }
    onMovementStarted: glide.stop()
    // Only the newest turn is followed: a change of an earlier one leaves
    // the view where the user has it.
    Connections {
        target: session.feed
        function onDataChanged(topLeft, bottomRight) {
            if (bottomRight.row === session.feed.rowCount() - 1) feed.follow()
        }
        function onRowsInserted() { feed.follow() }
    }
    onHeightChanged: holdEnd()
    onContentHeightChanged: holdEnd()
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
