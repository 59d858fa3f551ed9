// Rows in groups: a group's title, then a rule (none over an untitled
// first group), then its rows.
import QtQuick

Column {
    id: view
    objectName: "groupsView"
    property var groups: []
    spacing: 24
    // Counted, like the rows: as many groups as before keep their views.
    Repeater {
        model: view.groups.length
        Column {
            readonly property var modelData: view.groups[index]
            objectName: "rowGroup"
            width: view.width
            spacing: 8
            TypeText {
                objectName: "groupTitle"
                visible: modelData.title.length > 0
                text: modelData.title
                textFormat: Text.PlainText
                color: theme.text
                step: theme.tokens.typeScale.meta
                font.weight: Font.DemiBold
            }
            Rectangle {
                objectName: "groupRule"
                visible: modelData.rule
                width: parent.width
                height: 1
                color: theme.edge
            }
            RowsView {
                width: parent.width
                rows: modelData.rows
                act: (id) => session.act(id)
            }
        }
    }
}
