// The input line: the text field (or the voice wave while listening) and
// the round action that sends the text or stops the assistant.
import QtQuick

Rectangle {
    id: bar
    radius: height / 2
    color: theme.surface
    border.color: theme.edge
    border.width: 1

    Connections {
        target: session
        function onChanged() {
            if (field.text !== session.input)
                field.text = session.input
        }
    }

    Item {
        anchors.fill: parent
        anchors.leftMargin: 18
        anchors.rightMargin: bar.height + (session.listening ? 0 : mic.width + 8)

        TextInput {
            id: field
            visible: !session.listening
            anchors.fill: parent
            verticalAlignment: TextInput.AlignVCenter
            font.pixelSize: 17
            color: theme.text
            clip: true
            focus: true
            Component.onCompleted: forceActiveFocus()
            text: session.input
            Accessible.name: words.field
            onTextEdited: session.input = text
            Keys.onReturnPressed: session.submit()
            Keys.onEnterPressed: session.submit()
        }
        Text {
            visible: !session.listening && session.input.length === 0
            anchors.verticalCenter: parent.verticalCenter
            text: session.placeholder
            font.pixelSize: 17
            color: theme.secondary
            elide: Text.ElideRight
            width: parent.width
        }
        Row {
            visible: session.listening
            anchors.verticalCenter: parent.verticalCenter
            spacing: 10
            WaveView { anchors.verticalCenter: parent.verticalCenter }
            Text {
                text: session.heard.length > 0 ? session.heard : words.listening
                font.pixelSize: 17
                color: theme.body
            }
        }
    }

    // The microphone of the typing form: listen.
    Item {
        id: mic
        visible: !session.listening
        width: 28
        height: 28
        anchors.right: round.left
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        Accessible.role: Accessible.Button
        Accessible.name: words.speak
        IconView {
            anchors.centerIn: parent
            side: 18
            name: "mic"
            color: theme.secondary
        }
        MouseArea {
            anchors.fill: parent
            onClicked: session.listen()
        }
    }

    // The round action: stop while the assistant works, listens or speaks,
    // else send.
    Rectangle {
        id: round
        width: bar.height - 8
        height: width
        radius: width / 2
        anchors.right: parent.right
        anchors.rightMargin: 4
        anchors.verticalCenter: parent.verticalCenter
        color: session.stoppable ? theme.stop : (session.canSend ? theme.primary : theme.edge)
        Accessible.role: Accessible.Button
        Accessible.name: session.stoppable ? words.stop : words.send
        IconView {
            anchors.centerIn: parent
            side: 18
            name: session.stoppable ? "stop" : "arrowRight"
            color: session.canSend ? theme.onPrimary : theme.quiet
        }
        MouseArea {
            anchors.fill: parent
            enabled: session.canSend
            onClicked: session.press()
        }
    }
}
