// Rows in groups: a group's title and a rule above it (no rule over an
// untitled first group), then its rows.
import QtQuick

Column {
    id: view
    objectName: "groupsView"
    property var groups: []
    spacing: 8
    // Counted, like the rows: as many groups as before keep their views.
    Repeater {
        model: view.groups.length
        Column {
            readonly property var modelData: view.groups[index]
            width: view.width
            spacing: 6
            Rectangle { visible: modelData.rule; width: parent.width; height: 1; color: theme.edge }
            Text {
                visible: modelData.title.length > 0
                text: modelData.title
                textFormat: Text.PlainText
                color: theme.secondary
                font.pixelSize: 12
                font.weight: Font.DemiBold
            }
            RowsView { width: parent.width; list: ({ rows: modelData.rows }) }
        }
    }
}
