// A list of rows, cut to its limit, with "Все" for the rest.
import QtQuick

Column {
    id: view
    objectName: "rowsView"
    // rows (each from row_data), all
    property var list: ({})
    spacing: 0
    Repeater {
        model: view.list.rows || []
        RowView {
            width: view.width
            row: modelData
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
