// A list of rows, cut to its limit, with "Все" for the rest.
import QtQuick

Column {
    id: view
    objectName: "rowsView"
    // rows (each from row_data), all
    property var list: ({})
    spacing: 0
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
    Text {
        visible: view.list.all === true
        text: words.all
        textFormat: Text.PlainText
        color: theme.kova
        font.pixelSize: 13
        MouseArea { anchors.fill: parent; onClicked: session.expand() }
    }
}
