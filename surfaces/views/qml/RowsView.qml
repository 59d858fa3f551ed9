// A list of rows, cut to its limit, with "Все" for the rest. A chosen row
// hands its action identifier to `act`; "Все" runs `more` and shows only
// when the host gives one.
import QtQuick

Column {
    id: view
    objectName: "rowsView"
    // The rows, each from row_data, shown in their order.
    property var rows: []
    // How many of them show; negative for all.
    property int limit: -1
    property var act: null
    property var more: null
    spacing: 4
    readonly property var shown: session.rowsShown(view.rows.length, view.limit, view.more !== null)
    // Counted, not the list itself: a list of as many rows as before keeps
    // its row views and only gives them their new rows.
    Repeater {
        model: view.shown.rows
        RowView {
            width: view.width
            row: view.rows[index]
            act: view.act
        }
    }
    // The rest of the rows: "Все", 8 under them.
    Item {
        visible: view.shown.all === true
        width: all.width
        height: all.height + 8
        VerbButton {
            id: all
            objectName: "allRows"
            y: 8
            verb: words.all
            role: "quiet"
            onPressed: view.more()
        }
    }
}
