// One turn of the feed: what the user said, the stage while it works, the
// object, the reply, the receipt and the time the work took.
import QtQuick
import Kova.Shapes
import Kova.Text

Column {
    id: view
    objectName: "turn"
    required property var turn
    spacing: 8

    // What the user said: at most 468 wide at the trailing edge, the name of
    // the screen it was said on above it; rounded 18 but for the trailing
    // lower corner, 6.
    Item {
        visible: view.turn.bubble === true
        width: parent.width
        height: bubble.height
        ContinuousRect {
            id: bubble
            objectName: "bubble"
            anchors.right: parent.right
            width: Math.min(theme.tokens.dimension.bubbleMax,
                            Math.max(saidFrom.implicitWidth, said.implicitWidth) + 32)
            height: saidLines.height + 24
            radius: theme.tokens.radius.bubble
            bottomRightRadius: theme.tokens.radius.box
            color: theme.bubble
            Column {
                id: saidLines
                x: 16
                y: 12
                width: parent.width - 32
                spacing: 2
                TypeText {
                    id: saidFrom
                    objectName: "bubbleFrom"
                    visible: text.length > 0
                    width: parent.width
                    text: view.turn.from || ""
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    color: theme.onBubble
                    opacity: 0.6
                    step: theme.tokens.typeScale.meta
                }
                // Read-only but selectable, so that the user can copy from it.
                TextEdit {
                    id: said
                    objectName: "bubbleSaid"
                    readonly property real lineHeight: theme.tokens.typeScale.line.line
                    width: parent.width
                    text: view.turn.said || ""
                    textFormat: TextEdit.PlainText
                    wrapMode: TextEdit.Wrap
                    readOnly: true
                    selectByMouse: true
                    // Typing goes on in the input line, not into this text.
                    Keys.onPressed: (event) => {
                        if (session.typeFromSelection(event.text, event.modifiers)) event.accepted = true
                    }
                    color: theme.onBubble
                    font.pixelSize: theme.tokens.typeScale.line.size
                    FixedLines {
                        document: said.textDocument
                        height: said.lineHeight
                    }
                }
            }
        }
    }
    // The parts a turn may lack are made only while it has them: the live
    // parts follow every change of the session.
    Loader {
        width: parent.width
        active: view.turn.stage === true
        visible: active
        sourceComponent: StageRow {
            stage: view.turn.stageText
            began: view.turn.began || Date.now()
        }
    }
    Loader {
        width: parent.width
        active: view.turn.object !== undefined && view.turn.object.facts !== undefined
        visible: active
        sourceComponent: Item {
            implicitHeight: object.implicitHeight + 16
            ObjectView {
                id: object
                y: 8
                width: parent.width
                data_: view.turn.object
                size: session.size
            }
        }
    }
    Loader {
        width: parent.width
        active: view.turn.reply === "live"
        visible: active
        sourceComponent: SpeechBlock { limit: 2; small: true }
    }
    LineView {
        visible: view.turn.reply === "line"
        width: parent.width
        text: view.turn.lineText || ""
        rich: view.turn.line || ""
        mark: view.turn.lineMark || "none"
        step: theme.tokens.typeScale.line
    }
    Loader {
        width: parent.width
        active: view.turn.receipt !== undefined && view.turn.receipt.operation !== undefined
        visible: active
        sourceComponent: ReceiptRow {
            objectName: "feedReceipt"
            receipt: view.turn.receipt
        }
    }
    // The time the work took, and on the newest turn the button that says
    // the reply again.
    Item {
        objectName: "turnFooter"
        visible: (view.turn.footer || "").length > 0 || view.turn.listenAgain === true
        width: parent.width
        height: Math.max(took.implicitHeight, listenLabel.implicitHeight)
        DigitsText {
            id: took
            objectName: "turnTook"
            anchors.verticalCenter: parent.verticalCenter
            visible: text.length > 0
            text: view.turn.footer || ""
            color: theme.quiet
        }
        Item {
            id: listen
            objectName: "listenAgain"
            anchors.right: parent.right
            width: listenLabel.implicitWidth
            height: parent.height
            visible: view.turn.listenAgain === true
            Accessible.role: Accessible.Button
            Accessible.name: words.listenAgain
            Accessible.onPressAction: session.repeatAnswer()
            activeFocusOnTab: visible
            Keys.onPressed: (event) => listenRing.key(event)
            FocusRing {
                id: listenRing
                onActivated: session.repeatAnswer()
            }
            Row {
                id: listenLabel
                anchors.verticalCenter: parent.verticalCenter
                spacing: 4
                IconView {
                    anchors.verticalCenter: parent.verticalCenter
                    name: "speaker"
                    side: 16
                    color: theme.secondary
                }
                TypeText {
                    anchors.verticalCenter: parent.verticalCenter
                    text: words.listenAgain
                    textFormat: Text.PlainText
                    color: theme.secondary
                    step: theme.tokens.typeScale.meta
                    Accessible.ignored: true
                }
            }
            MouseArea {
                anchors.fill: parent
                onClicked: session.repeatAnswer()
            }
        }
    }
}
