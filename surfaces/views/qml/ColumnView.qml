// A list of rows under a heading. Inside an object: its title (13 on 18,
// semibold) with the count of its rows, a rule, then the rows. As the
// screen's side column (`side`): its title in capitals (11 medium, tracked
// 0.88, quiet) 12 in from the sides, then its rows scrolling under it.
import QtQuick

Column {
    id: view
    // title, count, rows, limit (-1 for none)
    property var column: ({})
    property bool side: false
    // Handed on to the rows.
    property var act: null
    property var more: null
    spacing: side ? 12 : 8
    Row {
        visible: !view.side
        spacing: 8
        TypeText {
            objectName: "columnTitle"
            anchors.verticalCenter: parent.verticalCenter
            text: view.column.title || ""
            textFormat: Text.PlainText
            color: theme.text
            step: theme.tokens.typeScale.meta
            font.weight: Font.DemiBold
        }
        TypeText {
            objectName: "columnCount"
            anchors.verticalCenter: parent.verticalCenter
            text: view.column.count !== undefined ? String(view.column.count) : ""
            textFormat: Text.PlainText
            color: theme.quiet
            step: theme.tokens.typeScale.meta
        }
    }
    Rectangle {
        objectName: "columnRule"
        visible: !view.side
        width: view.width
        height: 1
        color: theme.edge
    }
    RowsView {
        visible: !view.side
        width: view.width
        rows: view.side ? [] : (view.column.rows || [])
        limit: view.column.limit ?? -1
        act: view.act
        more: view.more
    }
    CapsText {
        objectName: "sideTitle"
        visible: view.side
        x: 12
        width: view.width - 24
        caption: view.column.title || ""
        elide: Text.ElideRight
    }
    Flickable {
        objectName: "sideRows"
        visible: view.side
        width: view.width
        height: Math.max(0, view.height - y)
        contentHeight: sideRows.height
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        RowsView {
            id: sideRows
            width: view.width
            rows: view.side ? (view.column.rows || []) : []
            act: view.act
        }
    }
}
