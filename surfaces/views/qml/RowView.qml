// One row: a leading check (24), new-dot or icon (16); the title (17 on
// 22) with its detail (13 on 18) under it, both wrapping; a trailing status
// (StatusView) or meta. Padded 8 above and below and 12 at the sides,
// rounded 10; a row that opens is one button and lights up under the
// pointer; a done check's title is struck through. A click hands the row's
// action identifier to `act`, which the host gives. Tab reaches a row that
// opens and a row's check apart; Return, Enter or Space opens or checks.
import QtQuick
import Kova.Shapes

ContinuousRect {
    id: row
    objectName: "rowView"
    property var row: ({})
    property var act: null
    // The row's action identifier goes to `act` as the row carries it, an
    // empty one too; a row that does not open, or has no check, sends nothing.
    function send(id) { if (row.act) row.act(id) }
    function sendOpen() { if (row.row.hoverable === true) row.send(row.row.open || "") }
    function sendCheck() { if (row.leading === "check") row.send(row.row.checkId || "") }
    readonly property string leading: row.row.leading || "none"
    implicitHeight: Math.max(lead.height, texts.height, tail.height) + 16
    height: implicitHeight
    radius: theme.tokens.radius.plate
    color: row.row.selected || (row.row.hoverable && hover.containsMouse) ? theme.plate : "transparent"

    // One element for assistive technology: its texts in one label, a
    // button when it opens.
    Accessible.role: row.row.hoverable ? Accessible.Button : Accessible.StaticText
    Accessible.name: [row.row.title, row.row.detail,
        row.row.trailing === "status" ? row.row.status : "", rowMeta.text]
        .filter((t) => (t || "").length > 0).join(", ")
    Accessible.onPressAction: row.sendOpen()
    // The row's place in the keyboard's round (the shape takes no focus
    // of its own).
    Item {
        objectName: "rowFocus"
        anchors.fill: parent
        activeFocusOnTab: row.row.hoverable === true
        Keys.onPressed: (event) => rowRing.key(event)
        FocusRing {
            id: rowRing
            gap: 2
            radius: row.radius + 2
            onActivated: row.sendOpen()
        }
    }

    // One press target for the row: on the check it toggles the check,
    // elsewhere a row that opens opens.
    MouseArea {
        id: hover
        anchors.fill: parent
        hoverEnabled: row.row.hoverable === true
        enabled: row.row.button === true || row.row.hoverable === true || row.leading === "check"
        onClicked: (mouse) => {
            const onCheck = row.leading === "check" && mouse.x >= lead.x && mouse.x < lead.x + lead.width
                && mouse.y >= lead.y && mouse.y < lead.y + lead.height
            if (onCheck) row.sendCheck()
            else row.sendOpen()
        }
    }

    Item {
        id: lead
        objectName: "rowLead"
        x: 12
        y: 8
        width: row.leading === "none" ? 0 : row.leading === "check" ? 24 : 16
        height: width
        Accessible.role: Accessible.Button
        Accessible.name: row.row.title || ""
        Accessible.ignored: row.leading !== "check"
        Accessible.onPressAction: row.sendCheck()
        activeFocusOnTab: row.leading === "check"
        Keys.onPressed: (event) => checkRing.key(event)
        FocusRing {
            id: checkRing
            gap: 2
            radius: width / 2 + 2
            onActivated: row.sendCheck()
        }
        IconView {
            anchors.centerIn: parent
            visible: row.leading !== "none"
            side: lead.width
            name: row.leading === "check" ? (row.row.done ? "circleCheck" : "circle")
                : row.leading === "newDot" ? "dot" : (row.row.icon || "dot")
            color: row.leading === "check" ? (row.row.done ? theme.kova : theme.secondary)
                : row.leading === "newDot" ? theme.kova : theme.secondary
        }
    }

    Column {
        id: texts
        x: lead.width > 0 ? lead.x + lead.width + 12 : 12
        y: 8
        width: Math.max(0, tail.x - 16 - x)
        spacing: 2
        TypeText {
            objectName: "rowTitle"
            Accessible.ignored: true
            width: parent.width
            text: row.row.title || ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.strikeout: row.row.struck === true
            color: row.row.struck ? theme.secondary : theme.text
            step: theme.tokens.typeScale.row
        }
        TypeText {
            objectName: "rowDetail"
            Accessible.ignored: true
            visible: !!row.row.detail
            width: parent.width
            text: row.row.detail || ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: theme.secondary
            step: theme.tokens.typeScale.meta
        }
    }

    // The status or the meta value, its digits one width.
    Row {
        id: tail
        objectName: "rowTail"
        x: row.width - 12 - width
        y: 8
        StatusView {
            anchors.verticalCenter: parent.verticalCenter
            visible: row.row.trailing === "status"
            status: visible ? ({ kind: row.row.statusKind || "", text: row.row.status || "" }) : ({})
        }
        DigitsText {
            id: rowMeta
            objectName: "rowMeta"
            Accessible.ignored: true
            anchors.verticalCenter: parent.verticalCenter
            visible: row.row.trailing === "meta"
            text: visible ? row.row.meta : ""
            color: theme.secondary
        }
    }
}
