// The conversation: its turns top to bottom, kept scrolled to the end; on
// every change of the newest turn it scrolls there again at once and after
// 0.16 s, when late parts have their sizes. A newest turn taller than the
// view is shown from its top: a screen opens at its beginning.
import QtQuick

Flickable {
    id: feed
    objectName: "feedView"
    clip: true
    contentHeight: turns.height + 24
    function toEnd() {
        const end = contentHeight - height
        let top = end
        const parts = turns.children
        for (let i = parts.length - 1; i >= 0; --i) {
            if (parts[i].objectName === "turn") {
                top = turns.y + parts[i].y - 12
                break
            }
        }
        contentY = Math.max(0, Math.min(end, top))
    }
    Connections {
        target: session.feed
        function onDataChanged() { feed.toEnd(); late.restart() }
        function onRowsInserted() { feed.toEnd(); late.restart() }
    }
    onHeightChanged: toEnd()
    onContentHeightChanged: toEnd()
    Timer { id: late; interval: 160; onTriggered: feed.toEnd() }

    Column {
        id: turns
        objectName: "feedColumn"
        x: (feed.width - width) / 2
        y: 12
        width: Math.min(600, feed.width)
        spacing: 16
        Repeater {
            model: session.feed
            TurnView { width: turns.width }
        }
        Item { objectName: "feed.end"; width: 1; height: 1 }
    }
}
