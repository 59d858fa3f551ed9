// The stage of work still running, with the time since it began, counted
// every tenth of a second.
import QtQuick

Item {
    id: row
    objectName: "stageRow"
    property string stage: ""
    property double began: Date.now()
    property double now: Date.now()
    implicitHeight: theme.tokens.dimension.stageRow
    height: theme.tokens.dimension.stageRow
    // Read as one element: the stage and the time together.
    Accessible.role: Accessible.StaticText
    Accessible.name: stageText.text + ", " + elapsed.text

    Timer {
        interval: 100
        running: row.visible
        repeat: true
        onTriggered: row.now = Date.now()
    }

    IconView {
        id: dot
        name: "dot"
        side: 16
        color: theme.kova
        anchors.verticalCenter: parent.verticalCenter
    }
    Text {
        id: stageText
        anchors.left: dot.right
        anchors.leftMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        text: row.stage
        textFormat: Text.PlainText
        color: theme.secondary
        font.pixelSize: theme.tokens.typeScale.meta.size
        Accessible.ignored: true
    }
    DigitsText {
        id: elapsed
        objectName: "stageElapsed"
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        text: session.seconds(Math.max(0, row.now - row.began) / 1000)
        color: theme.quiet
        Accessible.ignored: true
    }
}
