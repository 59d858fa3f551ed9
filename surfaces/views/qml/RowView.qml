// One row: a leading check, new-dot or icon; the title and detail; a
// trailing status or meta. A row that opens is one button and lights up
// under the pointer; a checked row's title is struck through. An icon is
// drawn only for a row that has one.
import QtQuick

Rectangle {
    id: row
    property var row: ({})
    readonly property string leading: row.row.leading || "none"
    height: row.row.detail ? 52 : 40
    radius: 8
    color: row.row.selected || (row.row.hoverable && hover.containsMouse) ? theme.plate : "transparent"

    // One press target for the row: on the check it toggles the check,
    // elsewhere a row that is a button opens.
    MouseArea {
        id: hover
        anchors.fill: parent
        hoverEnabled: row.row.hoverable === true
        enabled: row.row.button === true || row.row.hoverable === true || row.leading === "check"
        onClicked: (mouse) => {
            if (row.leading === "check" && mouse.x < lead.x + lead.width + 4) session.act(row.row.checkId)
            else if (row.row.button) session.act(row.row.open)
        }
    }

    Item {
        id: lead
        x: 8
        width: row.leading === "none" ? 0 : 20
        height: parent.height
        Rectangle {
            visible: row.leading === "check" || row.leading === "newDot"
            anchors.centerIn: parent
            width: row.leading === "check" ? 16 : 8
            height: width
            radius: width / 2
            border.width: row.leading === "check" ? 1.5 : 0
            border.color: theme.secondary
            color: row.leading === "newDot" || row.row.done ? theme.kova : "transparent"
        }
        Loader {
            anchors.centerIn: parent
            active: row.leading === "icon"
            sourceComponent: IconView {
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
