// The conversation: its turns top to bottom, kept scrolled to the end; on
// every change of the newest turn it scrolls there again at once and after
// 0.16 s, when late parts have their sizes.
import QtQuick

Flickable {
    id: feed
    objectName: "feedView"
    clip: true
    contentHeight: turns.height + 24
    function toEnd() { contentY = Math.max(0, contentHeight - height) }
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
        x: 24
        y: 12
        width: feed.width - 48
        spacing: 20
        Repeater {
            model: session.feed
            TurnView { width: turns.width }
        }
        Item { objectName: "feed.end"; width: 1; height: 1 }
    }
}
