// One row: a leading check, new-dot or icon; the title and detail; a
// trailing status or meta. A row that opens is one button and lights up
// under the pointer; a checked row's title is struck through.
import QtQuick

Rectangle {
    id: row
    property var row: ({})
    height: row.row.detail ? 52 : 40
    radius: 8
    color: row.row.selected || (row.row.hoverable && hover.containsMouse) ? theme.plate : "transparent"

    MouseArea {
        id: hover
        anchors.fill: parent
        hoverEnabled: row.row.hoverable === true
        enabled: row.row.button === true
        onClicked: session.act(row.row.open)
    }

    Item {
        id: lead
        x: 8
        width: row.row.leading === "none" ? 0 : 20
        height: parent.height
        Rectangle {
            visible: row.row.leading === "check"
            anchors.centerIn: parent
            width: 16; height: 16; radius: 8
            border.width: 1.5
            border.color: theme.secondary
            color: row.row.done ? theme.kova : "transparent"
            MouseArea { anchors.fill: parent; onClicked: session.act(row.row.checkId) }
        }
        Rectangle {
            visible: row.row.leading === "newDot"
            anchors.centerIn: parent
            width: 8; height: 8; radius: 4
            color: theme.kova
        }
        IconView {
            visible: row.row.leading === "icon"
            anchors.centerIn: parent
            name: row.row.icon || "dot"
            side: 16
            color: theme.secondary
        }
    }
    Column {
        anchors.left: lead.right
        anchors.leftMargin: 8
        anchors.right: tail.left
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        Text {
            width: parent.width
            text: row.row.title || ""
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.strikeout: row.row.struck === true
            color: row.row.struck ? theme.secondary : theme.text
            font.pixelSize: 14
        }
        Text {
            visible: (row.row.detail || "").length > 0
            width: parent.width
            text: row.row.detail || ""
            textFormat: Text.PlainText
            elide: Text.ElideRight
            color: theme.secondary
            font.pixelSize: 12
        }
    }
    Text {
        id: tail
        anchors.right: parent.right
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        text: row.row.trailing === "status" ? row.row.status
              : row.row.trailing === "meta" ? row.row.meta : ""
        textFormat: Text.PlainText
        color: row.row.statusKind === "denied" ? theme.error : theme.secondary
        font.pixelSize: 12
    }
}
