// A week: the hour column (48 wide) and one column per day, 40 points per
// hour, each event a block at its time; a tap on a block opens it.
import QtQuick

Item {
    id: view
    objectName: "weekView"
    property var week: ({})
    readonly property var days: week.days || []
    readonly property real dayWidth: days.length > 0 ? (width - 48) / days.length : 0
    height: 28 + (week.gridHeight || 0)

    Column {
        y: 28
        width: 48
        Repeater {
            model: view.week.hours || []
            Text {
                height: 40
                text: modelData
                textFormat: Text.PlainText
                color: theme.quiet
                font.pixelSize: 11
            }
        }
    }
    Repeater {
        model: view.days
        Item {
            x: 48 + index * view.dayWidth
            width: view.dayWidth
            height: view.height
            Text {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: modelData.label
                textFormat: Text.PlainText
                color: theme[modelData.tint]
                font.pixelSize: 12
                font.weight: modelData.semibold ? Font.DemiBold : Font.Normal
            }
            Repeater {
                model: modelData.events
                Rectangle {
                    x: 2
                    y: 28 + modelData.top
                    width: parent.width - 4
                    height: modelData.height
                    radius: 4
                    color: theme.plate
                    clip: true
                    Text {
                        x: 4
                        width: parent.width - 8
                        text: modelData.title
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        color: theme.text
                        font.pixelSize: 11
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
