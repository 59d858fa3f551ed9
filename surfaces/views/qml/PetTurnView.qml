// The upper half of the pet's plate: what the user said in the current
// turn (two lines at most, on the right), the stage while it is worked on,
// the assistant's line, and the receipt of what the turn did.
import QtQuick
import Kova.Shapes

Column {
    id: view
    objectName: "petTurnView"
    readonly property var turn: session.petTurn
    spacing: 8

    Item {
        visible: view.turn.hasSaid === true
        width: parent.width
        height: bubble.height
        ContinuousRect {
            id: bubble
            anchors.right: parent.right
            width: Math.min(parent.width, said.implicitWidth + 24)
            height: said.height + 8
            radius: theme.tokens.radius.bubble
            color: theme.bubble
            TypeText {
                id: said
                x: 12
                y: 4
                width: bubble.width - 24
                text: view.turn.said || ""
                textFormat: Text.PlainText
                color: theme.onBubble
                step: theme.tokens.typeScale.meta
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
            }
        }
    }

    Loader {
        width: parent.width
        active: view.turn.working === true
        visible: active
        sourceComponent: StageRow {
            stage: view.turn.stage
            began: view.turn.began || Date.now()
        }
    }

    SpeechBlock {
        width: parent.width
        limit: 2
        small: true
    }

    ReceiptRow {
        visible: view.turn.receipt !== undefined && view.turn.receipt.operation !== undefined
        width: parent.width
        receipt: view.turn.receipt || ({})
    }
}
