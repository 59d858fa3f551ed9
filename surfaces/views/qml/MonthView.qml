// A month: a row of cells per week, each row dividing the full width among
// its own cells, each cell at least 88 high (growing with its lines, the
// cells of a row centred on each other) with its day number, one line per
// event title and "+N" for the rest; an outline round the whole grid. A tap
// anywhere on a cell opens it.
import QtQuick

Item {
    id: view
    objectName: "monthView"
    property var month: ({})
    implicitHeight: rows.height
    height: implicitHeight

    Column {
        id: rows
        width: view.width
        // Counted, not the lists themselves: an update of the screen with as
        // many weeks and days keeps the cells (and the keyboard on the cell
        // that has it) and only gives them their new data.
        Repeater {
            model: (view.month.weeks || []).length
            Item {
                id: week
                readonly property var cells: view.month.weeks[index] || []
                readonly property real tallest: {
                    let most = theme.tokens.dimension.monthCell
                    for (let i = 0; i < cellRow.children.length; ++i) {
                        const cell = cellRow.children[i]
                        if (cell.need !== undefined) most = Math.max(most, cell.need)
                    }
                    return most
                }
                width: view.width
                height: tallest
                Row {
                    id: cellRow
                    Repeater {
                        model: week.cells.length
                        Rectangle {
                            id: cell
                            objectName: "monthCell"
                            readonly property var dayData: week.cells[index] || ({})
                            readonly property string open: dayData.open || ""
                            readonly property real need: Math.max(theme.tokens.dimension.monthCell, lines.implicitHeight + 8)
                            width: view.width / Math.max(1, week.cells.length)
                            height: need
                            y: (week.height - height) / 2
                            color: "transparent"
                            border.width: 0.5
                            border.color: theme.edge
                            activeFocusOnTab: open.length > 0
                            Keys.onPressed: (event) => cellRing.key(event)
                            FocusRing {
                                id: cellRing
                                gap: -1
                                radius: 2
                                onActivated: session.act(cell.open)
                            }
                            Column {
                                id: lines
                                x: 4
                                y: 4
                                width: parent.width - 8
                                spacing: 2
                                TypeText {
                                    objectName: "monthDay"
                                    text: String(cell.dayData.day)
                                    textFormat: Text.PlainText
                                    color: theme[cell.dayData.tint]
                                    step: theme.tokens.typeScale.meta
                                    font.weight: cell.dayData.semibold ? Font.DemiBold : Font.Normal
                                }
                                Repeater {
                                    model: cell.dayData.events
                                    TypeText {
                                        objectName: "monthEvent"
                                        width: lines.width
                                        text: modelData
                                        textFormat: Text.PlainText
                                        maximumLineCount: 1
                                        elide: Text.ElideRight
                                        color: theme.body
                                        step: theme.tokens.typeScale.small
                                    }
                                }
                                TypeText {
                                    objectName: "monthMore"
                                    visible: (cell.dayData.more || "").length > 0
                                    text: cell.dayData.more || ""
                                    textFormat: Text.PlainText
                                    color: theme.quiet
                                    step: theme.tokens.typeScale.small
                                }
                            }
                            MouseArea {
                                anchors.fill: parent
                                enabled: cell.open.length > 0
                                onClicked: session.act(cell.open)
                            }
                        }
                    }
                }
            }
        }
    }
    Rectangle {
        objectName: "monthOutline"
        anchors.fill: rows
        color: "transparent"
        border.width: 1
        border.color: theme.edge
    }
}
