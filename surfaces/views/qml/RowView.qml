// One row: a leading check, new-dot or icon; the title and detail; a
// trailing status or meta. A row that opens is one button and lights up
// under the pointer; a checked row's title is struck through. The leading
// mark is made only when the row has one.
import QtQuick

Rectangle {
    id: row
    property var row: ({})
    readonly property string leading: row.row.leading || "none"
    height: row.row.detail ? 52 : 40
    radius: 8
    color: row.row.selected || (row.row.hoverable && hover.containsMouse) ? theme.plate : "transparent"

    MouseArea {
        id: hover
        anchors.fill: parent
        hoverEnabled: row.row.hoverable === true
        enabled: row.row.button === true || row.row.hoverable === true
        onClicked: if (row.row.button) session.act(row.row.open)
    }

    Loader {
        id: lead
        x: 8
        width: active ? 20 : 0
        height: parent.height
        active: row.leading !== "none"
        sourceComponent: row.leading === "check" ? checkMark
                         : row.leading === "newDot" ? newDot : iconMark
    }
    Component {
        id: checkMark
        Item {
            Rectangle {
                anchors.centerIn: parent
                width: 16; height: 16; radius: 8
                border.width: 1.5
                border.color: theme.secondary
                color: row.row.done ? theme.kova : "transparent"
            }
            MouseArea { anchors.fill: parent; onClicked: session.act(row.row.checkId) }
        }
    }
    Component {
        id: newDot
        Item {
            Rectangle {
                anchors.centerIn: parent
                width: 8; height: 8; radius: 4
                color: theme.kova
            }
        }
    }
    Component {
        id: iconMark
        Item {
            IconView {
                anchors.centerIn: parent
                name: row.row.icon || "dot"
                side: 16
                color: theme.secondary
            }
        }
    }

    Text {
        id: title
        x: lead.x + lead.width + 8
        y: row.row.detail ? 8 : (row.height - height) / 2
        width: tail.x - x - 8
        text: row.row.title || ""
        textFormat: Text.PlainText
        elide: Text.ElideRight
        font.strikeout: row.row.struck === true
        color: row.row.struck ? theme.secondary : theme.text
        font.pixelSize: 14
    }
    Text {
        visible: !!row.row.detail
        x: title.x
        y: 28
        width: title.width
        text: row.row.detail || ""
        textFormat: Text.PlainText
        elide: Text.ElideRight
        color: theme.secondary
        font.pixelSize: 12
    }
    Text {
        id: tail
        x: row.width - 8 - implicitWidth
        anchors.verticalCenter: parent.verticalCenter
        text: row.row.trailing === "status" ? row.row.status
              : row.row.trailing === "meta" ? row.row.meta : ""
        textFormat: Text.PlainText
        color: row.row.statusKind === "denied" ? theme.error : theme.secondary
        font.pixelSize: 12
    }
}
