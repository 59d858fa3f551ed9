// A form: each field with its label. A field starts with the node's value
// (a secret one empty); every edit sends the field's whole text as a draft.
// The typed texts belong to one version of the screen: a new version starts
// the form again from the node's values.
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
            width: view.width
            spacing: 4
            Text {
                text: modelData.label
                textFormat: Text.PlainText
                color: theme.secondary
                font.pixelSize: 12
            }
            Rectangle {
                width: parent.width
                height: modelData.multiline ? Math.min(12, Math.max(4, edit.lineCount)) * 20 + 12 : 36
                radius: 8
                color: theme.plate
                TextEdit {
                    id: edit
                    objectName: "field." + modelData.id
                    x: 10
                    y: 8
                    width: parent.width - 20
                    height: parent.height - 16
                    text: view.values[modelData.id] !== undefined ? view.values[modelData.id]
                                                                  : modelData.value
                    textFormat: TextEdit.PlainText
                    wrapMode: modelData.multiline ? TextEdit.Wrap : TextEdit.NoWrap
                    color: theme.text
                    font.pixelSize: 14
                    clip: true
                    onTextChanged: {
                        const shown = view.values[modelData.id] !== undefined
                                      ? view.values[modelData.id] : modelData.value
                        if (text === shown) return
                        view.values[modelData.id] = text
                        session.draft(modelData.id, text)
                    }
                    Keys.onReturnPressed: (event) => { event.accepted = !modelData.multiline }
                }
                Text {
                    visible: edit.text.length === 0
                    x: 10
                    y: 8
                    text: modelData.placeholder
                    textFormat: Text.PlainText
                    color: theme.quiet
                    font.pixelSize: 14
                }
            }
        }
    }
}
