// A month: its title, then a row of cells per week, each cell at least 88
// high with its day number, event titles and "+N" for the rest.
import QtQuick

Column {
    id: view
    objectName: "monthView"
    property var month: ({})
    spacing: 8
    Text {
        text: view.month.title || ""
        textFormat: Text.PlainText
        color: theme.text
        font.pixelSize: 15
        font.weight: Font.DemiBold
    }
    Repeater {
        model: view.month.weeks || []
        Row {
            id: week
            readonly property var cells: modelData
            Repeater {
                model: week.cells
                Rectangle {
                    width: view.width / Math.max(1, week.cells.length)
                    height: Math.max(88, cell.implicitHeight + 8)
                    color: "transparent"
                    border.width: 0.5
                    border.color: theme.edge
                    Column {
                        id: cell
                        x: 4
                        y: 4
                        width: parent.width - 8
                        Text {
                            text: String(modelData.day)
                            textFormat: Text.PlainText
                            color: theme[modelData.tint]
                            font.pixelSize: 12
                            font.weight: modelData.semibold ? Font.DemiBold : Font.Normal
                        }
                        Repeater {
                            model: modelData.events
                            Text {
                                width: cell.width
                                text: modelData
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                color: theme.text
                                font.pixelSize: 11
                            }
                        }
                        Text {
                            visible: modelData.more.length > 0
                            text: modelData.more
                            textFormat: Text.PlainText
                            color: theme.secondary
                            font.pixelSize: 11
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
