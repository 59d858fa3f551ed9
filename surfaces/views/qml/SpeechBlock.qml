// What the assistant says now: the streamed text, else its line with the
// mark; under it the retry button and the offered actions.
import QtQuick

Column {
    id: block
    property int limit: 1
    property bool small: false
    property bool centred: false
    spacing: 18

    // The streamed text, at most four lines; while it grows its end stays
    // in view and the lines above are cut, with a mark at the start.
    Item {
        id: streamed
        visible: session.streaming.length > 0
        width: parent.width
        height: Math.min(streamText.contentHeight, 4 * 24)
        clip: true
        // Its lines stay leading; centred, the block centres the text as
        // a whole.
        TypeText {
            id: streamText
            objectName: "streamedText"
            anchors.bottom: parent.bottom
            width: block.centred ? Math.min(implicitWidth, parent.width) : parent.width
            x: (parent.width - width) / 2
            text: session.streaming
            textFormat: Text.PlainText
            color: theme.body
            step: theme.tokens.typeScale.line
            wrapMode: Text.Wrap
        }
        Text {
            visible: streamText.contentHeight > streamed.height
            x: streamText.x
            text: "…"
            color: theme.body
            font.pixelSize: theme.tokens.typeScale.line.size
        }
    }

    LineView {
        visible: session.streaming.length === 0 && session.speechText.length > 0
        width: parent.width
        rich: session.speechRich
        mark: session.speechMark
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
            small: block.small
            limit: block.limit
        }
    }
}
