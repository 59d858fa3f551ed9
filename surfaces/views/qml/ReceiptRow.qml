// What an operation did: a check and the operation, the title, then the meta
// and "Отменить". When the one-row form does not fit, the title and the meta
// move to a second line, cut at the end. A tap opens the receipt's object.
import QtQuick

Item {
    id: row
    // operation, title, meta, removed, opens, undo, open, undoId, secondLine
    property var receipt: ({})
    readonly property color tone: receipt.removed ? theme.error : theme.success
    readonly property bool oneRow: head.implicitWidth + 8 + dotText.implicitWidth + 8
                                   + titleText.implicitWidth + 8 + tail.implicitWidth <= width
    implicitHeight: Math.max(28, oneRow ? head.implicitHeight : head.implicitHeight + 2 + second.implicitHeight)

    MouseArea {
        anchors.fill: parent
        enabled: row.receipt.opens === true
        onClicked: session.act(row.receipt.open)
    }

    Row {
        id: head
        spacing: 8
        y: row.oneRow ? (row.height - height) / 2 : 0
        IconView {
            name: "check"
            side: 16
            color: row.receipt.removed ? theme.error : theme.kova
            anchors.verticalCenter: parent.verticalCenter
        }
        Text {
            text: row.receipt.operation || ""
            textFormat: Text.PlainText
            color: row.tone
            font.pixelSize: 13
            font.weight: Font.DemiBold
        }
        Text {
            id: dotText
            visible: row.oneRow
            text: "·"
            textFormat: Text.PlainText
            color: theme.quiet
            font.pixelSize: 13
        }
        Text {
            id: titleText
            visible: row.oneRow
            text: row.receipt.title || ""
            textFormat: Text.PlainText
            color: theme.text
            font.pixelSize: 13
        }
    }

    Row {
        id: tail
        spacing: 8
        anchors.right: parent.right
        y: head.y
        Text {
            visible: row.oneRow && (row.receipt.meta || "").length > 0
            text: row.receipt.meta || ""
            textFormat: Text.PlainText
            color: theme.secondary
            font.pixelSize: 13
        }
        Text {
            visible: row.receipt.undo === true
            text: words.undo
            textFormat: Text.PlainText
            color: theme.text
            font.pixelSize: 13
            font.weight: Font.DemiBold
            MouseArea {
                anchors.fill: parent
                onClicked: session.act(row.receipt.undoId)
            }
        }
    }

    Text {
        id: second
        visible: !row.oneRow
        x: 24
        y: head.height + 2
        width: row.width - 24
        text: row.receipt.secondLine || ""
        textFormat: Text.PlainText
        elide: Text.ElideRight
        maximumLineCount: 1
        color: theme.secondary
        font.pixelSize: 13
    }
}
