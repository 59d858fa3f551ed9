// One turn of the feed: what the user said, the stage while it works, the
// object, the reply, the receipt and the time the work took.
import QtQuick

Column {
    id: view
    objectName: "turn"
    required property var turn
    spacing: 10

    Rectangle {
        objectName: "bubble"
        visible: (view.turn.said || "").length > 0
        anchors.right: parent.right
        width: Math.min(view.width * 0.8, said.implicitWidth + 24)
        height: said.implicitHeight + 16
        radius: 14
        color: theme.plate
        Text {
            id: said
            x: 12
            y: 8
            width: parent.width - 24
            text: view.turn.said || ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: theme.text
            font.pixelSize: 15
        }
    }
    // The parts a turn may lack are made only while it has them: the live
    // parts follow every change of the session.
    Loader {
        width: parent.width
        active: view.turn.stage === true
        visible: active
        sourceComponent: StageRow {
            stage: view.turn.stageText || words.working
            began: view.turn.began || Date.now()
        }
    }
    Loader {
        width: parent.width
        active: view.turn.object !== undefined && view.turn.object.facts !== undefined
        visible: active
        sourceComponent: ObjectView {
            data_: view.turn.object
            size: session.size
        }
    }
    Loader {
        width: parent.width
        active: view.turn.reply === "live"
        visible: active
        sourceComponent: SpeechBlock { limit: 3 }
    }
    LineView {
        visible: view.turn.reply === "line"
        width: parent.width
        rich: view.turn.line || ""
        mark: view.turn.lineMark || "none"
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
    Row {
        visible: (view.turn.footer || "").length > 0 || view.turn.listenAgain === true
        spacing: 12
        Text {
            visible: text.length > 0
            text: view.turn.footer || ""
            textFormat: Text.PlainText
            color: theme.quiet
            font.pixelSize: 12
        }
        Text {
            visible: view.turn.listenAgain === true
            text: words.listenAgain
            textFormat: Text.PlainText
            color: theme.secondary
            font.pixelSize: 12
            MouseArea { anchors.fill: parent; onClicked: session.repeatAnswer() }
        }
    }
}
