// The screen layout: the bar, then the feed or the split view (the side
// column, 272 wide, beside the object; the object at most 600 wide, or
// unlimited for grids, centred for answers), and the input area, with the
// spoken line above the input while the split view shows. `scroller` is
// what the keys scroll: the split view's scroll area, else the feed.
import QtQuick
import QtQuick.Controls

FocusScope {
    id: layout
    objectName: "screenLayout"
    readonly property rect orbSlot: slot.bounds
    OrbSlot { id: slot; layout: layout }
    readonly property var shape: session.screenLayout
    focus: true
    // The input line has the keyboard as the scene's typing says; this
    // layout leaves it as the one before left it.
    property bool typing: false
    signal typingMoved(bool typing)
    // A character typed while no control takes it (the layout itself has
    // the keyboard, as it has at start) goes into the input line, and the
    // line takes the keyboard: typing is never lost for want of a click.
    Keys.onPressed: (event) => {
        if (!event.isAutoRepeat && session.typeFromSelection(event.text, event.modifiers)) event.accepted = true
    }
    readonly property Item scroller: layout.shape.split === true
        ? (splitLoader.item ? splitLoader.item.scrollArea : null) : feedLoader.item

    ScreenBar {
        id: bar
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        title: layout.shape.title
    }

    Item {
        id: middle
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: bar.bottom
        anchors.topMargin: 24
        anchors.bottom: inputArea.top

        // Made only while it shows: hidden behind the split view it would
        // still build every row of the newest turn's object.
        Loader {
            id: feedLoader
            active: !layout.shape.split
            anchors.fill: parent
            anchors.leftMargin: 32
            anchors.rightMargin: 32
            sourceComponent: FeedView {}
        }

        Loader {
            id: splitLoader
            active: layout.shape.split === true
            anchors.fill: parent
            sourceComponent: Item {
                objectName: "split"
                readonly property Item scrollArea: pane
                ColumnView {
                    id: side
                    objectName: "sideColumn"
                    side: true
                    visible: layout.shape.column === true
                    x: 28
                    width: theme.tokens.dimension.column
                    height: parent.height
                    column: layout.shape.side || ({})
                    act: (id) => session.act(id)
                }
                // The scroll area takes the whole width beside the column, its
                // indicators at its trailing edge; the object stands inside it
                // after the leading inset, so the insets scroll with it.
                Flickable {
                    id: pane
                    objectName: "splitPane"
                    readonly property real start: side.visible ? side.x + side.width + 12 : 0
                    readonly property real room: width - layout.shape.inset - 32
                    x: start
                    y: 0
                    width: parent.width - start
                    height: parent.height
                    contentWidth: width
                    contentHeight: object.height
                    clip: true
                    // Each new screen opens at its top; a change of the same
                    // screen leaves the user's place.
                    readonly property string shown: (layout.shape.object || {}).name || ""
                    onShownChanged: contentY = 0
                    onContentHeightChanged: if (contentY > Math.max(0, contentHeight - height))
                        contentY = Math.max(0, contentHeight - height)
                    ScrollIndicator.vertical: ScrollIndicator { objectName: "splitIndicatorV" }
                    ScrollIndicator.horizontal: ScrollIndicator { objectName: "splitIndicatorH" }
                    ObjectView {
                        id: object
                        objectName: "splitObject"
                        x: layout.shape.inset
                           + (layout.shape.centred ? Math.max(0, (pane.room - width) / 2) : 0)
                        width: layout.shape.objectMax > 0 ? Math.min(layout.shape.objectMax, pane.room)
                                                          : pane.room
                        data_: layout.shape.object
                        size: 2
                    }
                }
            }
        }
    }

    Column {
        id: inputArea
        objectName: "inputArea"
        // At most 752 wide, and 56 in from either side.
        width: Math.min(752, parent.width - 112)
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 32
        topPadding: 16
        spacing: 16
        SpeechBlock {
            visible: layout.shape.split === true
            width: parent.width
            limit: 3
        }
        InputView {
            width: parent.width
            height: theme.tokens.dimension.inputScreen
            typing: layout.typing
            onTypingMoved: (typing) => layout.typingMoved(typing)
        }
    }
}
