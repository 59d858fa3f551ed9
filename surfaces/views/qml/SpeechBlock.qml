// What the assistant says now: the streamed text, else its line with the
// mark; under it the retry button and the offered actions.
import QtQuick
import Kova.Text

Column {
    id: block
    property int limit: 1
    property bool small: false
    property bool centred: false
    // The height the host can give the block, -1 for as much as it needs:
    // the text then shows the lines that fit above the buttons, at least one.
    property real room: -1
    readonly property real buttonsHeight: buttons.height > 0 ? buttons.height + spacing : 0
    readonly property int lines: room < 0 ? 2147483647
        : Math.max(1, Math.floor((room - buttonsHeight) / theme.tokens.typeScale.line.line))
    spacing: 18

    // The streamed text, at most four lines; while it grows its end stays
    // in view and the lines above are cut, the mark "…" in place of the
    // first characters of the first line shown.
    Item {
        id: streamed
        visible: session.streaming.length > 0
        width: parent.width
        height: streamText.contentHeight
        TailLines {
            id: tail
            text: session.streaming
            font: streamText.font
            width: streamed.width
            lines: Math.min(4, block.lines)
        }
        // Its lines stay leading; centred, the block centres the text as
        // a whole.
        TypeText {
            id: streamText
            objectName: "streamedText"
            width: block.centred ? Math.min(implicitWidth, parent.width) : parent.width
            x: (parent.width - width) / 2
            text: tail.shown
            textFormat: Text.PlainText
            color: theme.body
            step: theme.tokens.typeScale.line
            wrapMode: Text.Wrap
        }
    }

    LineView {
        visible: session.streaming.length === 0 && session.speechText.length > 0
        width: parent.width
        text: session.speechText
        rich: session.speechRich
        mark: session.speechMark
        step: theme.tokens.typeScale.line
        alignment: block.centred ? Text.AlignHCenter : Text.AlignLeft
        maximumLineCount: block.lines
    }

    Row {
        id: buttons
        anchors.horizontalCenter: block.centred ? parent.horizontalCenter : undefined
        spacing: 16
        VerbButton {
            visible: session.canRetry
            verb: words.retry
            role: "primary"
            small: block.small
            onPressed: session.retry()
        }
        ActionsView {
            actions: session.actions
            limit: block.limit
            small: block.small
            act: (action) => session.act(action.id)
        }
    }
}
