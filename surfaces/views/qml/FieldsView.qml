// A form: each field with its label. A field starts with the node's value
// (a secret one empty, its characters hidden); every edit sends the field's
// whole text as a draft. A new version of the screen starts the form again
// from its values, in which the session has put back what the user typed
// and has not sent yet.
// Tab goes from field to field (out of a multi-line one too, which takes
// no tab characters); a field with the keyboard has its border 2 wide in
// the theme's focus colour. The form has no submit of its own: Return or
// Enter in a one-line field sends nothing and goes no further (the screen
// behind takes no key from it); in a multi-line field it breaks the line.
import QtQuick
import Kova.Shapes
import Kova.Text

Column {
    id: view
    objectName: "fieldsView"
    property var fields: []
    property double version: session.version
    property var values: ({})
    onVersionChanged: values = ({})
    spacing: 16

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
            // A secret field is masked whatever its line count.
            readonly property bool multiline: field.multiline && !field.secret
            width: view.width
            spacing: 8
            CapsText {
                objectName: "fieldLabel"
                caption: entry.field.label
            }
            ContinuousRect {
                objectName: "fieldBox"
                width: parent.width
                // A multi-line field shows 4 to 12 of its lines, as high as
                // they are drawn.
                height: entry.multiline
                        ? Math.max(theme.tokens.dimension.field,
                                   Math.min(12, Math.max(4, editor.item ? editor.item.lineCount : 4))
                                   * (editor.item ? editor.item.lineHeight : theme.tokens.typeScale.row.line) + 24)
                        : theme.tokens.dimension.field
                radius: theme.tokens.radius.field
                color: theme.plate
                readonly property bool typing: editor.item !== null && editor.item.typing === true
                border.width: typing ? 2 : 1
                border.color: typing ? theme.focus : theme.edge
                // A press anywhere on the field, its margins and the lines
                // below its text included, gives it the keyboard.
                MouseArea {
                    anchors.fill: parent
                    onPressed: (mouse) => {
                        if (editor.item) editor.item.take_keyboard()
                        mouse.accepted = false
                    }
                }
                Loader {
                    id: editor
                    x: 16
                    y: entry.multiline ? 12 : 0
                    width: parent.width - 32
                    height: entry.multiline ? parent.height - 24 : parent.height
                    sourceComponent: entry.multiline ? area : line
                }
                Component {
                    id: line
                    TextInput {
                        objectName: "field." + entry.field.id
                        text: entry.shown(view.values)
                        echoMode: entry.field.secret ? TextInput.Password : TextInput.Normal
                        color: theme.text
                        font.pixelSize: theme.tokens.typeScale.row.size
                        clip: true
                        verticalAlignment: TextInput.AlignVCenter
                        activeFocusOnTab: true
                        readonly property bool typing: activeFocus
                        onTextChanged: entry.edited(text)
                        Keys.onReturnPressed: (event) => { event.accepted = true }
                        Keys.onEnterPressed: (event) => { event.accepted = true }
                        function take_keyboard() { forceActiveFocus() }
                    }
                }
                // Past its twelve lines the text scrolls, keeping the
                // cursor's line in sight.
                Component {
                    id: area
                    Flickable {
                        id: scroll
                        readonly property alias text: edit.text
                        readonly property alias lineCount: edit.lineCount
                        // The height every line is drawn at: read from
                        // the text's own size, it would change while the
                        // field's height is being set from it.
                        readonly property real lineHeight: lines.height
                        contentWidth: width
                        contentHeight: edit.height
                        clip: true
                        function take_keyboard() { edit.forceActiveFocus() }
                        readonly property bool typing: edit.activeFocus
                        boundsBehavior: Flickable.StopAtBounds
                        // A line's extra height lies above its text, so the
                        // cursor's line begins a line height above its end.
                        function follow(cursor) {
                            const top = Math.max(0, cursor.y + cursor.height - lineHeight)
                            if (top < contentY) {
                                contentY = top
                            } else if (cursor.y + cursor.height > contentY + height) {
                                contentY = cursor.y + cursor.height - height
                            }
                        }
                        TextEdit {
                            id: edit
                            objectName: "field." + entry.field.id
                            width: scroll.width
                            // At least as high as the field shows, so that a
                            // press below the last line places the cursor: its
                            // four lines at the least, as the field's own height
                            // follows the text's line count, which changes
                            // while this height is being set.
                            height: Math.max(implicitHeight, 4 * scroll.lineHeight)
                            text: entry.shown(view.values)
                            textFormat: TextEdit.PlainText
                            wrapMode: TextEdit.Wrap
                            color: theme.text
                            font.pixelSize: theme.tokens.typeScale.row.size
                            onTextChanged: entry.edited(text)
                            onCursorRectangleChanged: scroll.follow(cursorRectangle)
                            activeFocusOnTab: true
                            Keys.onPressed: (event) => {
                                const back = event.key === Qt.Key_Backtab
                                    || (event.key === Qt.Key_Tab && (event.modifiers & Qt.ShiftModifier))
                                if (event.key !== Qt.Key_Tab && !back) return
                                if (event.modifiers & (Qt.ControlModifier | Qt.AltModifier)) return
                                const next = edit.nextItemInFocusChain(!back)
                                if (next) next.forceActiveFocus(back ? Qt.BacktabFocusReason : Qt.TabFocusReason)
                                event.accepted = true
                            }
                            FixedLines {
                                id: lines
                                document: edit.textDocument
                                height: theme.tokens.typeScale.row.line
                            }
                        }
                    }
                }
                Text {
                    visible: editor.item !== null && editor.item.text.length === 0
                    x: 16
                    y: entry.multiline ? 12 : (parent.height - height) / 2
                    text: entry.field.placeholder
                    textFormat: Text.PlainText
                    color: theme.quiet
                    font.pixelSize: theme.tokens.typeScale.row.size
                    // Where the text's first line would stand.
                    lineHeightMode: entry.multiline ? Text.FixedHeight : Text.ProportionalHeight
                    lineHeight: entry.multiline ? theme.tokens.typeScale.row.line : 1
                }
            }
        }
    }
}
