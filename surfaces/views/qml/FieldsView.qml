// A form: each field with its label. A field starts with the node's value
// (a secret one empty, its characters hidden); every edit sends the field's
// whole text as a draft. The typed texts belong to one version of the
// screen: a new version starts the form again from the node's values.
import QtQuick

Column {
    id: view
    objectName: "fieldsView"
    property var fields: []
    property double version: session.version
    property var values: ({})
    onVersionChanged: values = ({})
    spacing: 12

    Repeater {
        model: view.fields
        Column {
            id: entry
            readonly property var field: modelData
            // Read through `view.values` itself, so that a new version's
            // empty values give every field its node value again.
            function shown(values) {
                return values[field.id] !== undefined ? values[field.id] : field.value
            }
            function edited(text) {
                if (text === entry.shown(view.values)) return
                view.values[field.id] = text
                session.draft(field.id, text)
            }
            width: view.width
            spacing: 4
            Text {
                text: entry.field.label
                textFormat: Text.PlainText
                color: theme.secondary
                font.pixelSize: 12
            }
            Rectangle {
                width: parent.width
                height: entry.field.multiline
                        ? Math.min(12, Math.max(4, editor.item ? editor.item.lineCount : 4)) * 20 + 16
                        : 36
                radius: 8
                color: theme.plate
                Loader {
                    id: editor
                    x: 10
                    y: 8
                    width: parent.width - 20
                    height: parent.height - 16
                    sourceComponent: entry.field.multiline ? area : line
                }
                Component {
                    id: line
                    TextInput {
                        objectName: "field." + entry.field.id
                        text: entry.shown(view.values)
                        echoMode: entry.field.secret ? TextInput.Password : TextInput.Normal
                        color: theme.text
                        font.pixelSize: 14
                        clip: true
                        verticalAlignment: TextInput.AlignVCenter
                        onTextChanged: entry.edited(text)
                    }
                }
                Component {
                    id: area
                    TextEdit {
                        objectName: "field." + entry.field.id
                        text: entry.shown(view.values)
                        textFormat: TextEdit.PlainText
                        wrapMode: TextEdit.Wrap
                        color: theme.text
                        font.pixelSize: 14
                        clip: true
                        onTextChanged: entry.edited(text)
                    }
                }
                Text {
                    visible: editor.item !== null && editor.item.text.length === 0
                    x: 10
                    y: entry.field.multiline ? 8 : (parent.height - height) / 2
                    text: entry.field.placeholder
                    textFormat: Text.PlainText
                    color: theme.quiet
                    font.pixelSize: 14
                }
            }
        }
    }
}
