// A week: a header of day labels (32 high), the hour column (48 wide, a
// band of 40 per hour) and one column per day, today's on the plate, a
// line at each column's leading edge, each event a block at its start
// time as long as the event (at least half a band) with its title and
// start time and an accent on its leading edge; a tap on a block opens it.
// Blocks do not clip: a long title runs past its block's end.
import QtQuick
import Kova.Shapes

Item {
    id: view
    objectName: "weekView"
    property var week: ({})
    readonly property var days: week.days || []
    readonly property real dayWidth: days.length > 0 ? (width - theme.tokens.dimension.timeColumn) / days.length : 0
    readonly property real header: theme.tokens.dimension.gridDay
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
    Repeater {
        model: view.days
        Item {
            id: day
            objectName: "weekDay"
            readonly property var dayData: modelData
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
                    model: day.dayData.events
                    Item {
                        objectName: "weekEvent"
                        readonly property string clock: modelData.clock
                        x: 2
                        y: modelData.top
                        width: column.width - 4
                        height: modelData.height
                        activeFocusOnTab: modelData.open.length > 0
                        Keys.onPressed: (event) => eventRing.key(event)
                        FocusRing {
                            id: eventRing
                            gap: 1
                            onActivated: session.act(modelData.open)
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
                        Column {
                            x: 4
                            y: 4
                            width: parent.width - 8
                            TypeText {
                                objectName: "weekEventTitle"
                                width: parent.width
                                text: modelData.title
                                textFormat: Text.PlainText
                                wrapMode: Text.Wrap
                                color: theme.text
                                step: theme.tokens.typeScale.small
                                font.weight: Font.DemiBold
                            }
                            Text {
                                objectName: "weekEventClock"
                                text: modelData.clock
                                textFormat: Text.PlainText
                                color: theme.secondary
                                font.family: "monospace"
                                font.pixelSize: theme.tokens.typeScale.small.size
                            }
                        }
                        MouseArea {
                            anchors.fill: parent
                            enabled: modelData.open.length > 0
                            onClicked: session.act(modelData.open)
                        }
                    }
                }
            }
        }
    }
}
