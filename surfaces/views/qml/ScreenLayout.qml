// The screen layout: the bar, then the feed or the split view (the side
// column, 272 wide, beside the object; the object at most 600 wide, or
// unlimited and centred for grids and answers), and the input line.
import QtQuick

FocusScope {
    id: layout
    objectName: "screenLayout"
    readonly property rect orbSlot: bar.orbSlot
    readonly property var shape: session.screenLayout
    focus: true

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
        anchors.bottom: input.top
        anchors.bottomMargin: 8

        FeedView {
            visible: !layout.shape.split
            anchors.fill: parent
        }

        Loader {
            active: layout.shape.split === true
            anchors.fill: parent
            sourceComponent: Item {
                objectName: "split"
                ColumnView {
                    id: side
                    objectName: "sideColumn"
                    visible: layout.shape.column === true
                    x: 0
                    width: visible ? 272 : 0
                    height: parent.height
                    column: layout.shape.side || ({})
                }
                Flickable {
                    id: pane
                    readonly property real room: parent.width - side.width - layout.shape.inset - 24
                    x: side.width + layout.shape.inset
                       + (layout.shape.centred ? Math.max(0, (room - object.width) / 2) : 0)
                    y: 0
                    width: object.width
                    height: parent.height
                    contentHeight: object.height
                    clip: true
                    ObjectView {
                        id: object
                        objectName: "splitObject"
                        width: layout.shape.objectMax > 0 ? Math.min(layout.shape.objectMax, pane.room)
                                                          : pane.room
                        data_: layout.shape.object
                        size: 2
                    }
                }
            }
        }
    }

    InputView {
        id: input
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 16
        height: 52
    }
}
