// A side list: its title with the count of its rows, then the rows.
import QtQuick

Column {
    id: view
    // title, count, rows, all
    property var column: ({})
    spacing: 8
    Row {
        spacing: 8
        leftPadding: 8
        Text {
            text: view.column.title || ""
            textFormat: Text.PlainText
            color: theme.text
            font.pixelSize: 13
            font.weight: Font.DemiBold
        }
        Text {
            text: view.column.count !== undefined ? String(view.column.count) : ""
            textFormat: Text.PlainText
            color: theme.quiet
            font.pixelSize: 13
        }
    }
    Rectangle {
        objectName: "columnRule"
        width: view.width
        height: 1
        color: theme.edge
    }
    RowsView {
        width: view.width
        list: view.column
    }
}
