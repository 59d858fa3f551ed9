// The orb's place: an invisible round target `diameter` across. Only its
// circle takes a press, which runs `call`; the character that the user sees
// is drawn behind the layout at this spot (OrbSlot).
import QtQuick

Item {
    id: orb
    objectName: "orbPlace"
    required property real diameter
    required property var call
    width: diameter
    height: diameter
    Accessible.role: Accessible.Button
    Accessible.name: words.kova
    Accessible.description: words.orbHint
    Accessible.onPressAction: orb.call()
    activeFocusOnTab: true
    Keys.onPressed: (event) => ring.key(event)
    FocusRing {
        id: ring
        radius: width / 2
        onActivated: orb.call()
    }

    MouseArea {
        anchors.fill: parent
        containmentMask: QtObject {
            function contains(point: point): bool {
                const r = orb.diameter / 2
                const dx = point.x - r
                const dy = point.y - r
                return dx * dx + dy * dy <= r * r
            }
        }
        onClicked: orb.call()
    }
}
