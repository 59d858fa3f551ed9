// What the assistant says now: the streamed text, else its line with the
// mark; under it the retry button and the offered actions.
import QtQuick
import Kova.Text

Column {
    id: block
    property int limit: 1
    property bool small: false
    property bool centred: false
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
            lines: 4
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
        centred: block.centred
    }

    Row {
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
