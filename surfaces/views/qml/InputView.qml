// The input line: a capsule on the plate, its border 2 of half-opaque text
// while the field has the keyboard (else 1 of the edge); in it the palette
// button, then the text field with the microphone (or, while listening, the
// wave and what was heard), and the round action that sends the text or
// stops the assistant, with the ring that fills while the voice pauses.
import QtQuick
import Kova.Shapes

ContinuousRect {
    id: bar
    radius: height / 2
    color: theme.plate
    border.color: field.activeFocus ? Qt.rgba(theme.text.r, theme.text.g, theme.text.b, 0.5) : theme.edge
    border.width: field.activeFocus ? 2 : 1
    // The palette opens from here where the window has one.
    readonly property bool palette: typeof paletteState !== "undefined" && paletteState !== null
    // The layout's focus binding: whether the field is the one that takes
    // the keyboard when its layout has it. The field reports where the
    // keyboard went (typingMoved) and follows the value it is given.
    property bool typing: true
    signal typingMoved(bool typing)
    onTypingChanged: if (field.focus !== typing) field.focus = typing

    Connections {
        target: session
        function onChanged() {
            if (field.text !== session.input)
                field.text = session.input
        }
    }

    Item {
        id: paletteButton
        objectName: "paletteButton"
        visible: bar.palette
        x: 16
        width: visible ? 16 : 0
        height: parent.height
        Accessible.role: Accessible.Button
        Accessible.name: words.paletteHint
        activeFocusOnTab: visible
        Keys.onPressed: (event) => paletteRing.key(event)
        FocusRing {
            id: paletteRing
            anchors.fill: undefined
            anchors.centerIn: parent
            width: 24
            height: 24
            onActivated: paletteState.shown = true
        }
        IconView {
            anchors.centerIn: parent
            side: 16
            name: "palette"
            color: theme.secondary
        }
        MouseArea {
            anchors.fill: parent
            onClicked: paletteState.shown = true
        }
    }

    Item {
        id: middle
        anchors.fill: parent
        anchors.leftMargin: 16 + (paletteButton.visible ? paletteButton.width + 12 : 0)
        anchors.rightMargin: 8 + round.width + 12 + (session.listening ? 0 : mic.width + 12)

        TextInput {
            id: field
            objectName: "inputField"
            visible: !session.listening
            anchors.fill: parent
            verticalAlignment: TextInput.AlignVCenter
            font.pixelSize: theme.tokens.typeScale.line.size
            color: theme.text
            clip: true
            // The capsule's border is the field's ring.
            activeFocusOnTab: true
            focus: bar.typing
            Component.onCompleted: if (bar.typing) forceActiveFocus()
            onFocusChanged: if (focus !== bar.typing) bar.typingMoved(focus)
            text: session.input
            Accessible.name: words.field
            onTextEdited: session.input = text
            Keys.onReturnPressed: session.submit()
            Keys.onEnterPressed: session.submit()
        }
        TypeText {
            visible: !session.listening && session.input.length === 0
            anchors.verticalCenter: parent.verticalCenter
            text: session.placeholder
            textFormat: Text.PlainText
            Accessible.ignored: true
            step: theme.tokens.typeScale.line
            color: theme.secondary
            elide: Text.ElideRight
            width: parent.width
        }
        Row {
            visible: session.listening
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width
            spacing: 12
            WaveView { id: wave; anchors.verticalCenter: parent.verticalCenter }
            // Not understood, else what was heard (its end kept), else
            // "listening".
            TypeText {
                objectName: "heardLine"
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width - wave.width - 12
                text: session.unclear ? words.notHeard
                    : session.heard.length > 0 ? session.heard : words.listening
                textFormat: Text.PlainText
                elide: Text.ElideLeft
                maximumLineCount: 1
                step: theme.tokens.typeScale.line
                color: session.unclear ? theme.warning
                    : session.heard.length > 0 ? theme.text : theme.body
            }
        }
    }

    // The microphone of the typing form: listen.
    Item {
        id: mic
        visible: !session.listening
        width: 16
        height: 16
        anchors.right: round.left
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        Accessible.role: Accessible.Button
        Accessible.name: words.speak
        activeFocusOnTab: visible
        Keys.onPressed: (event) => micRing.key(event)
        FocusRing { id: micRing; onActivated: session.listen() }
        IconView {
            anchors.centerIn: parent
            side: 16
            name: "mic"
            color: theme.secondary
        }
        MouseArea {
            anchors.fill: parent
            anchors.margins: -6
            onClicked: session.listen()
        }
    }

    // The round action, 36 across: stop (a ring and its sign in the stop
    // colour) while the assistant works, listens or speaks, else send.
    Item {
        id: round
        objectName: "roundAction"
        width: theme.tokens.dimension.roundButton
        height: theme.tokens.dimension.roundButton
        anchors.right: parent.right
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        Accessible.role: Accessible.Button
        Accessible.name: session.stoppable ? words.stop : words.send
        activeFocusOnTab: session.canSend
        Keys.onPressed: (event) => roundRing.key(event)
        FocusRing {
            id: roundRing
            gap: 6
            radius: width / 2
            onActivated: session.press()
        }
        property real ring: 0
        Rectangle {
            objectName: "roundFill"
            anchors.fill: parent
            radius: width / 2
            color: session.stoppable ? "transparent" : (session.canSend ? theme.primary : theme.edge)
            border.width: session.stoppable ? 1.5 : 0
            border.color: theme.stop
        }
        IconView {
            anchors.centerIn: parent
            side: 16
            name: session.stoppable ? "stop" : "arrowRight"
            color: session.stoppable ? theme.stop : (session.canSend ? theme.onPrimary : theme.quiet)
        }
        // The pause: a ring 4 outside the button, from the top clockwise.
        Canvas {
            id: ringCanvas
            objectName: "pauseRing"
            anchors.centerIn: parent
            width: 44
            height: 44
            visible: round.ring > 0
            onPaint: {
                const g = getContext("2d")
                g.reset()
                if (round.ring <= 0) return
                g.strokeStyle = theme.kova
                g.lineWidth = 2
                g.lineCap = "round"
                g.beginPath()
                g.arc(22, 22, 21, -Math.PI / 2, -Math.PI / 2 + 2 * Math.PI * round.ring, false)
                g.stroke()
            }
        }
        onRingChanged: ringCanvas.requestPaint()
        NumberAnimation { id: fill; target: round; property: "ring"; from: 0; to: 1; duration: 1000 }
        readonly property bool pausing: session.pausing
        onPausingChanged: {
            fill.stop()
            ring = 0
            if (pausing) fill.start()
        }
        MouseArea {
            anchors.fill: parent
            enabled: session.canSend
            onClicked: session.press()
        }
    }
    // Only the line of the layout that takes input holds the key: the
    // window keeps the rest layout's line behind the other sizes, and a
    // going layout's while it fades out (both disabled), and two equal
    // shortcuts in one window run neither. A line fading in has it at once.
    Shortcut {
        sequence: "Ctrl+."
        enabled: session.stoppable && bar.enabled
        onActivated: session.press()
    }
}
