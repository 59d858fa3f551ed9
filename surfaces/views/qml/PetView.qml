// The pet: the character at a round 72-point orb at the bottom centre of
// the panel and, above it while there is something to show or the user
// writes, the speech plate with the current turn and the input line.
// A click on the orb calls the assistant, a double click opens the main
// window; the panel is dragged by its background.
import QtQuick
import Kova.Character
import Kova.Shapes

Item {
    id: pet
    objectName: "petView"
    readonly property var dimension: theme.tokens.dimension
    readonly property var space: theme.tokens.space
    readonly property real orbSide: dimension.orbPet
    width: dimension.petPlate
    height: 360

    readonly property QtObject sessionModel: session
    readonly property QtObject themeModel: theme
    readonly property rect orbSlot: Qt.rect((width - orbSide) / 2, height - orbSide, orbSide, orbSide)

    CharacterSurface {
        anchors.fill: parent
        session: pet.sessionModel
        theme: pet.themeModel
        mode: "pet"
        place: pet.orbSlot
    }

    // The background drags the panel.
    MouseArea {
        anchors.fill: parent
        onPressed: petPanel.startMove()
    }

    ContinuousRect {
        id: plate
        objectName: "petPlate"
        visible: opacity > 0
        opacity: petPanel.plate ? 1 : 0
        Behavior on opacity {
            enabled: !theme.reduceMotion
            NumberAnimation {
                duration: petPanel.plate ? theme.tokens.motion.plateInMs : theme.tokens.motion.plateOutMs
                easing.type: Easing.OutCubic
            }
        }
        width: pet.dimension.petPlate
        height: plateColumn.implicitHeight + 2 * pet.space[3]
        anchors.bottom: orb.top
        anchors.bottomMargin: pet.space[2]
        radius: theme.tokens.radius.card
        color: theme.surface
        border.color: theme.edge
        border.width: pet.dimension.cardBorder
        // Clicks on the plate stay on it.
        MouseArea { anchors.fill: parent }

        Column {
            id: plateColumn
            x: pet.space[3]
            y: pet.space[3]
            width: plate.width - 2 * pet.space[3]
            spacing: pet.space[2]
            PetTurnView { width: parent.width }
            InputView {
                id: input
                width: parent.width
                height: 42
                // A press anywhere on the line starts typing and goes on
                // to the field or button under it.
                MouseArea {
                    anchors.fill: parent
                    onPressed: (mouse) => {
                        petPanel.typing = true
                        mouse.accepted = false
                    }
                }
                // Each time the field comes on screen, once the scene has
                // settled, it has the keyboard only while the user writes.
                function settleFocus() {
                    Qt.callLater(() => { petPanel.focused = petPanel.typing })
                }
                Component.onCompleted: settleFocus()
                onVisibleChanged: if (visible) settleFocus()
            }
        }
    }

    Item {
        id: orb
        objectName: "petOrb"
        width: pet.orbSide
        height: pet.orbSide
        anchors.bottom: parent.bottom
        anchors.horizontalCenter: parent.horizontalCenter
        Accessible.role: Accessible.Button
        Accessible.name: words.kova
        Accessible.description: words.orbHint

        // A single click waits out the double-click time, so a double
        // click only opens the window.
        Timer {
            id: single
            interval: Qt.styleHints.mouseDoubleClickInterval
            onTriggered: session.call()
        }
        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.LeftButton | Qt.RightButton
            function inside(mouse) {
                const dx = mouse.x - width / 2
                const dy = mouse.y - height / 2
                return dx * dx + dy * dy <= (width / 2) * (width / 2)
            }
            onPressed: (mouse) => { mouse.accepted = inside(mouse) }
            onClicked: (mouse) => {
                if (mouse.button === Qt.RightButton) {
                    const at = mapToItem(null, mouse.x, mouse.y)
                    petPanel.menu(at.x, at.y)
                } else {
                    single.restart()
                }
            }
            onDoubleClicked: (mouse) => {
                if (mouse.button !== Qt.LeftButton) return
                single.stop()
                petPanel.openWindow()
            }
        }
    }
}
