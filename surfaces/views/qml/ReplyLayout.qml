// The reply layout: the bar, the feed and the input line. The layout, not
// the line, holds the keyboard: a typed character goes to the input line
// and the window settles to rest, where the line takes the keyboard.
import QtQuick

FocusScope {
    id: layout
    objectName: "replyLayout"
    readonly property rect orbSlot: slot.bounds
    OrbSlot { id: slot; layout: layout }
    focus: true
    property bool typing: false
    signal typingMoved(bool typing)
    // What the keys scroll.
    readonly property Item scroller: feed
    // Put on screen, the layout takes the keyboard from the input line.
    function shown() { typingMoved(false) }
    Keys.onPressed: (event) => {
        if (!event.isAutoRepeat && session.typeKey(event.text, event.modifiers)) event.accepted = true
    }

    ScreenBar {
        id: bar
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        title: session.screenLayout.title
    }
    FeedView {
        id: feed
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.leftMargin: 32
        anchors.rightMargin: 32
        anchors.top: bar.bottom
        anchors.bottom: input.top
        anchors.bottomMargin: 16
    }
    InputView {
        id: input
        width: Math.min(600, parent.width - 64)
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 16
        height: theme.tokens.dimension.inputScreen
        typing: layout.typing
        onTypingMoved: (typing) => layout.typingMoved(typing)
    }
}
