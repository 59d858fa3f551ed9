// The facts of an object: a label and its value on each line.
import QtQuick

Column {
    id: view
    property var facts: []
    spacing: 6
    Repeater {
        model: view.facts
        Row {
            spacing: 12
            Text {
                width: 120
                text: modelData.label
                textFormat: Text.PlainText
                elide: Text.ElideRight
                color: theme.secondary
                font.pixelSize: 13
            }
            Text {
                width: view.width - 132
                text: modelData.value
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: theme.text
                font.pixelSize: 13
            }
        }
    }
}
