// The bar over the reply and screen layouts: the orb, back, the title, the
// "Работаю" badge while the node works, and collapse.
import QtQuick

Item {
    id: bar
    objectName: "screenBar"
    property string title: ""
    readonly property rect orbSlot: Qt.rect(16, (height - 28) / 2, 28, 28)
    height: 52

    Row {
        anchors.left: parent.left
        anchors.leftMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        spacing: 12
        Item {
            width: 28
            height: 28
            Accessible.role: Accessible.Button
            Accessible.name: words.kova
            MouseArea { anchors.fill: parent; onClicked: session.call() }
        }
        Text {
            objectName: "barBack"
            text: "‹"
            textFormat: Text.PlainText
            color: theme.secondary
            font.pixelSize: 20
            anchors.verticalCenter: parent.verticalCenter
            MouseArea { anchors.fill: parent; onClicked: session.back() }
        }
        Text {
            objectName: "barTitle"
            text: bar.title
            textFormat: Text.PlainText
            color: theme.text
            font.pixelSize: 15
            font.weight: Font.DemiBold
            anchors.verticalCenter: parent.verticalCenter
        }
        Rectangle {
            visible: session.working
            radius: 10
            height: 20
            width: badge.implicitWidth + 16
            color: theme.plate
            anchors.verticalCenter: parent.verticalCenter
            Text {
                id: badge
                anchors.centerIn: parent
                text: words.working
                textFormat: Text.PlainText
                color: theme.kova
                font.pixelSize: 12
            }
        }
    }
    Text {
        anchors.right: parent.right
        anchors.rightMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        text: "–"
        textFormat: Text.PlainText
        color: theme.secondary
        font.pixelSize: 18
        MouseArea { anchors.fill: parent; onClicked: session.back() }
    }
}
