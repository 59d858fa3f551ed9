// The bar over the reply and screen layouts, 44 high: the small orb, back,
// the title, the "Работаю" badge while the node works, and collapse (which
// only lowers the size to rest; nothing is sent).
import QtQuick
import Kova.Shapes

Item {
    id: bar
    objectName: "screenBar"
    property string title: ""
    height: theme.tokens.dimension.barScreen

    // A gap of 76, then the stack's spacing of 16 before the orb.
    Row {
        x: 76 + 16
        anchors.verticalCenter: parent.verticalCenter
        spacing: 16
        OrbPlace { diameter: theme.tokens.dimension.orbDocked; call: () => session.call() }
        IconView {
            objectName: "barBack"
            name: "back"
            side: 16
            color: theme.secondary
            anchors.verticalCenter: parent.verticalCenter
            Accessible.role: Accessible.Button
            Accessible.name: words.back
            activeFocusOnTab: true
            Keys.onPressed: (event) => backRing.key(event)
            FocusRing { id: backRing; onActivated: session.back() }
            MouseArea { anchors.fill: parent; anchors.margins: -6; onClicked: session.back() }
        }
        Text {
            objectName: "barTitle"
            // The stack's spacing of 16 stands on both sides of the flexible
            // space and again between the badge and collapse.
            width: Math.max(0, bar.width - 76 - 16 - 28 - 16 - 16 - 16 - 24 - 16 - 16 - 16
                               - (badge.visible ? badge.width + 16 : 0))
            text: bar.title
            textFormat: Text.PlainText
            elide: Text.ElideRight
            maximumLineCount: 1
            color: theme.text
            font.pixelSize: theme.tokens.typeScale.row.size
            font.weight: Font.DemiBold
            anchors.verticalCenter: parent.verticalCenter
        }
    }
    Row {
        anchors.right: parent.right
        anchors.rightMargin: 24
        anchors.verticalCenter: parent.verticalCenter
        spacing: 16
        ContinuousRect {
            id: badge
            objectName: "workingBadge"
            visible: session.working
            radius: 13
            height: 26
            width: visible ? badgeRow.implicitWidth + 24 : 0
            color: theme.plate
            Row {
                id: badgeRow
                anchors.centerIn: parent
                spacing: 8
                IconView { name: "dot"; side: 16; color: theme.kova; anchors.verticalCenter: parent.verticalCenter }
                Text {
                    text: words.working
                    textFormat: Text.PlainText
                    color: theme.secondary
                    font.pixelSize: theme.tokens.typeScale.meta.size
                    anchors.verticalCenter: parent.verticalCenter
                }
            }
        }
        IconView {
            objectName: "barCollapse"
            name: "collapse"
            side: 16
            color: theme.secondary
            anchors.verticalCenter: parent.verticalCenter
            Accessible.role: Accessible.Button
            Accessible.name: words.collapse
            activeFocusOnTab: true
            Keys.onPressed: (event) => collapseRing.key(event)
            FocusRing { id: collapseRing; onActivated: session.collapse() }
            MouseArea { anchors.fill: parent; anchors.margins: -6; onClicked: session.collapse() }
        }
    }
}
