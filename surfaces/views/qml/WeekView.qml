// A week: a header of day labels (32 high), the hour column (48 wide, a
// band of 40 per hour) and one column per day, today's on the plate, a
// line at each column's leading edge, each event a block at its start
// time as long as the event (at least half a band) with its title and
// start time and an accent on its leading edge; a tap on a block opens it.
// Blocks that would cover one another share their column side by side; a
// title longer than its block is cut short, and a block too low for two
// lines shows its title and, where there is room, its start time on one.
import QtQuick
import QtQuick.Window
import Kova.Shapes

Item {
    id: view
    objectName: "weekView"
    property var week: ({})
    readonly property var days: week.days || []
    readonly property real dayWidth: days.length > 0 ? (width - theme.tokens.dimension.timeColumn) / days.length : 0
    readonly property real header: theme.tokens.dimension.gridDay
    // The action of the event that has the keyboard: an update that makes
    // the events of its day anew (one added or taken away) gives the
    // keyboard back to the event with the same action, unless the keyboard
    // went on to another control meanwhile.
    property string keyboardOn: ""
    readonly property Item keyboardItem: view.Window.activeFocusItem
    // Whether a control has the keyboard (not a scope it fell back to).
    function keyboardTaken() {
        return view.keyboardItem !== null && view.keyboardItem.activeFocusOnTab
    }
    onKeyboardItemChanged: {
        if (keyboardTaken() && view.keyboardItem.objectName !== "weekEvent") keyboardOn = ""
    }
    implicitHeight: header + (week.gridHeight || 0)
    height: implicitHeight

    Column {
        y: view.header
        width: theme.tokens.dimension.timeColumn
        Repeater {
            model: view.week.hours || []
            Item {
                width: theme.tokens.dimension.timeColumn
                height: theme.tokens.dimension.gridHour
                Text {
                    objectName: "weekHour"
                    text: modelData
                    textFormat: Text.PlainText
                    color: theme.quiet
                    font.family: "monospace"
                    font.pixelSize: theme.tokens.typeScale.mono.size
                }
            }
        }
    }
    // Counted, not the lists themselves: an update of the screen with as
    // many days, and as many events in a day, keeps their views (and the
    // keyboard on the event that has it) and only gives them their new data.
    Repeater {
        model: view.days.length
        Item {
            id: day
            objectName: "weekDay"
            readonly property var dayData: view.days[index] || ({})
            x: theme.tokens.dimension.timeColumn + index * view.dayWidth
            width: view.dayWidth
            height: view.height
            TypeText {
                objectName: "weekLabel"
                width: parent.width
                height: view.header
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                text: day.dayData.label
                textFormat: Text.PlainText
                elide: Text.ElideRight
                color: theme[day.dayData.tint]
                step: theme.tokens.typeScale.meta
                font.weight: day.dayData.semibold ? Font.DemiBold : Font.Normal
            }
            Item {
                id: column
                y: view.header
                width: parent.width
                height: view.week.gridHeight || 0
                Rectangle {
                    objectName: "weekToday"
                    anchors.fill: parent
                    visible: day.dayData.today === true
                    color: theme.plate
                }
                Rectangle {
                    objectName: "weekLine"
                    width: 1
                    height: parent.height
                    color: theme.edge
                }
                Repeater {
                    model: (day.dayData.events || []).length
                    onItemAdded: (index, item) => {
                        if (item.open.length > 0 && item.open === view.keyboardOn && !view.keyboardTaken()) {
                            item.forceActiveFocus(Qt.TabFocusReason)
                        }
                    }
                    Item {
                        id: block
                        objectName: "weekEvent"
                        readonly property var entry: (day.dayData.events || [])[index] || ({})
                        readonly property string clock: entry.clock || ""
                        readonly property string open: entry.open || ""
                        readonly property real laneWidth: column.width / (entry.lanes || 1)
                        readonly property bool oneLine: entry.oneLine === true
                        readonly property real room: Math.max(0, width - 8)
                        x: 2 + (entry.lane || 0) * laneWidth
                        y: entry.top || 0
                        width: laneWidth - 4
                        height: entry.height || 0
                        activeFocusOnTab: open.length > 0
                        Keys.onPressed: (event) => eventRing.key(event)
                        onActiveFocusChanged: if (activeFocus) view.keyboardOn = open
                        FocusRing {
                            id: eventRing
                            gap: 1
                            onActivated: session.act(block.open)
                        }
                        ContinuousRect {
                            anchors.fill: parent
                            radius: theme.tokens.radius.box
                            color: theme.surface
                        }
                        Rectangle {
                            width: 2
                            height: parent.height
                            color: theme.kova
                        }
                        TypeText {
                            id: eventTitle
                            objectName: "weekEventTitle"
                            x: 4
                            y: 4
                            width: block.oneLine && eventClock.visible
                                   ? Math.min(implicitWidth, block.room - eventClock.width - 4)
                                   : block.room
                            text: block.entry.title || ""
                            textFormat: Text.PlainText
                            wrapMode: block.oneLine ? Text.NoWrap : Text.Wrap
                            maximumLineCount: block.entry.titleLines || 1
                            elide: Text.ElideRight
                            color: theme.text
                            step: theme.tokens.typeScale.small
                            font.weight: Font.DemiBold
                        }
                        Text {
                            id: eventClock
                            objectName: "weekEventClock"
                            x: block.oneLine ? eventTitle.x + eventTitle.width + 4 : 4
                            y: block.oneLine ? 4 : 4 + eventTitle.height
                            // On one line the title comes first: the start time
                            // follows it where a few of its letters still fit.
                            visible: !block.oneLine
                                     || block.room - width - 4 >= Math.min(eventTitle.implicitWidth, 48)
                            height: theme.tokens.typeScale.small.line
                            verticalAlignment: Text.AlignVCenter
                            text: block.clock
                            textFormat: Text.PlainText
                            color: theme.secondary
                            font.family: "monospace"
                            font.pixelSize: theme.tokens.typeScale.small.size
                        }
                        MouseArea {
                            anchors.fill: parent
                            enabled: block.open.length > 0
                            onClicked: session.act(block.open)
                        }
                    }
                }
            }
        }
    }
}
