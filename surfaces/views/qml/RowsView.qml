// A list of rows, cut to its limit, with "Все" for the rest.
import QtQuick

Column {
    id: view
    objectName: "rowsView"
    // rows (each from row_data), all
    property var list: ({})
    spacing: 4
    // Counted, not the list itself: a list of as many rows as before keeps
    // its row views and only gives them their new rows.
    readonly property var rows: view.list.rows || []
    Repeater {
        model: view.rows.length
        RowView {
            width: view.width
            row: view.rows[index]
        }
    }
    // The rest of the rows: "Все", 8 under them.
    Item {
        visible: view.list.all === true
        width: all.width
        height: all.height + 8
        VerbButton {
            id: all
            objectName: "allRows"
            y: 8
            verb: words.all
            role: "quiet"
            onPressed: session.expand()
        }
    }
}
