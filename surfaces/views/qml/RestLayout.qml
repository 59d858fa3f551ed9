// The rest layout: the orb, the assistant's line and the input line. A
// focus scope: given the keyboard, it hands it to the input while `typing`.
import QtQuick

FocusScope {
    id: layout

    // The scene's typing, given to the input line; typingMoved when the
    // keyboard comes to it or leaves it.
    property bool typing: false
    signal typingMoved(bool typing)
    // Put on screen, the input line gives the keyboard up, and takes it
    // back a turn of the event loop later only when text waits in it.
    function shown() {
        typingMoved(false)
        Qt.callLater(layout.takeTyping)
    }
    function takeTyping() { if (session.input.length > 0) typingMoved(true) }
    // A character typed while no control takes it (the layout itself has
    // the keyboard, as it has at start) goes into the input line, and the
    // line takes the keyboard: typing is never lost for want of a click.
    Keys.onPressed: (event) => {
        if (!event.isAutoRepeat && session.typeFromSelection(event.text, event.modifiers)) event.accepted = true
    }

    // Where the character stands: the orb's round place, in the layout's
    // own coordinates.
    readonly property rect orbSlot: slot.bounds
    OrbSlot { id: slot; layout: layout }

    // What the gaps, the orb, at least 16 above the input line, the input
    // line and its gap below leave the stage or speech group.
    readonly property real groupRoom: height - 40 - theme.tokens.dimension.orbRest - 24 - 16
                                      - theme.tokens.dimension.inputRest - 24

    Column {
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.top: parent.top
        anchors.topMargin: 40
        width: parent.width
        spacing: 0

        // The orb's place: the character shows through it; a press calls
        // the assistant.
        Item {
            width: parent.width
            height: theme.tokens.dimension.orbRest
            OrbPlace {
                diameter: theme.tokens.dimension.orbRest
                call: () => session.call()
                anchors.horizontalCenter: parent.horizontalCenter
            }
        }

        Item { width: 1; height: 24 }

        // The stage of a turn still being worked on, or the speech block
        // with the current turn's receipt under it.
        StageRow {
            visible: session.restStage
            width: Math.min(parent.width - 64, theme.tokens.dimension.bubbleMax)
            anchors.horizontalCenter: parent.horizontalCenter
            stage: session.stage
            began: session.stageBegan
        }

        SpeechBlock {
            objectName: "restSpeech"
            visible: !session.restStage
            room: layout.groupRoom - (receipt.visible ? receipt.height : 0)
            width: parent.width - 64
            anchors.horizontalCenter: parent.horizontalCenter
            limit: 1
            small: true
            centred: true
        }

        ReceiptRow {
            id: receipt
            objectName: "restReceipt"
            visible: !session.restStage && session.restReceipt.operation !== undefined
            width: parent.width - 64
            anchors.horizontalCenter: parent.horizontalCenter
            receipt: session.restReceipt
        }
    }

    InputView {
        objectName: "restInput"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.leftMargin: 24
        anchors.rightMargin: 24
        anchors.bottomMargin: 24
        height: theme.tokens.dimension.inputRest
        typing: layout.typing
        onTypingMoved: (typing) => layout.typingMoved(typing)
    }
}
