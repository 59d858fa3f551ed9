// What an operation did: a check and the operation, the title, then the meta
// and "Отменить". When the one-row form does not fit, the title and the meta
// move to a second line, cut at the end. A tap opens the receipt's object.
import QtQuick

Item {
    id: row
    // operation, title, meta, removed, opens, undo, open, undoId, secondLine
    property var receipt: ({})
    readonly property color tone: receipt.removed ? theme.error : theme.success
    // Measured apart from the laid-out texts, so that the choice of form
    // does not feed back into the sizes it is made from.
    // The tail puts 8 only between the meta and "Отменить"; the one row
    // stands its five parts 8 apart, the spacer between title and tail at
    // least 8 itself.
    readonly property real tailWidth: (hasMeta ? metaMetrics.advanceWidth : 0)
                                      + (hasMeta && receipt.undo === true ? 8 : 0)
                                      + (receipt.undo === true ? undoMetrics.advanceWidth : 0)
    readonly property bool hasMeta: (receipt.meta || "").length > 0
    readonly property bool oneRow: 16 + 8 + operationMetrics.advanceWidth + 8
                                   + dotMetrics.advanceWidth + 8 + titleMetrics.advanceWidth
                                   + 8 + 8 + 8 + tailWidth <= width
    readonly property var metaStep: theme.tokens.typeScale.meta
    // A container: the undo button stays reachable on its own.
    Accessible.role: Accessible.Grouping
    Accessible.name: (receipt.operation || "") + ", " + (receipt.title || "")
    implicitHeight: oneRow ? theme.tokens.dimension.receiptRow
                           : Math.max(theme.tokens.dimension.receiptRow, metaStep.line + 2 + metaStep.line)

    TextMetrics { id: operationMetrics; font.pixelSize: row.metaStep.size; font.weight: Font.DemiBold; text: row.receipt.operation || "" }
    TextMetrics { id: dotMetrics; font.pixelSize: row.metaStep.size; text: "·" }
    TextMetrics { id: titleMetrics; font.pixelSize: row.metaStep.size; text: row.receipt.title || "" }
    TextMetrics { id: metaMetrics; font.pixelSize: row.metaStep.size; text: row.receipt.meta || "" }
    TextMetrics { id: undoMetrics; font.pixelSize: row.metaStep.size; font.weight: Font.DemiBold; text: words.undo }

    activeFocusOnTab: row.receipt.opens === true
    Keys.onPressed: (event) => openRing.key(event)
    FocusRing {
        id: openRing
        gap: 2
        onActivated: session.act(row.receipt.open)
    }
    MouseArea {
        anchors.fill: parent
        enabled: row.receipt.opens === true
        onClicked: session.act(row.receipt.open)
    }

    Row {
        id: head
        spacing: 8
        y: row.oneRow ? (row.height - 18) / 2 : 0
        height: 18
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
            font.pixelSize: theme.tokens.typeScale.meta.size
            font.weight: Font.DemiBold
        }
        Text {
            id: dotText
            visible: row.oneRow
            text: "·"
            textFormat: Text.PlainText
            color: theme.quiet
            font.pixelSize: theme.tokens.typeScale.meta.size
        }
        Text {
            id: titleText
            visible: row.oneRow
            text: row.receipt.title || ""
            textFormat: Text.PlainText
            color: theme.text
            font.pixelSize: theme.tokens.typeScale.meta.size
        }
    }

    Row {
        id: tail
        spacing: 8
        anchors.right: parent.right
        y: head.y
        height: 18
        Text {
            visible: row.oneRow && row.hasMeta
            text: row.receipt.meta || ""
            textFormat: Text.PlainText
            color: theme.secondary
            font.pixelSize: theme.tokens.typeScale.meta.size
        }
        Text {
            objectName: "undoButton"
            visible: row.receipt.undo === true
            text: words.undo
            textFormat: Text.PlainText
            color: theme.text
            font.pixelSize: theme.tokens.typeScale.meta.size
            font.weight: Font.DemiBold
            Accessible.role: Accessible.Button
            Accessible.name: text
            Accessible.onPressAction: session.act(row.receipt.undoId)
            activeFocusOnTab: visible
            Keys.onPressed: (event) => undoRing.key(event)
            FocusRing {
                id: undoRing
                onActivated: session.act(row.receipt.undoId)
            }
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
        y: 18 + 2
        width: row.width - 24
        text: row.receipt.secondLine || ""
        textFormat: Text.PlainText
        elide: Text.ElideRight
        maximumLineCount: 1
        color: theme.secondary
        font.pixelSize: theme.tokens.typeScale.meta.size
    }
}
