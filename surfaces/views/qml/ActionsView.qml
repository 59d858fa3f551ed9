// The offered actions: buttons in role order, the rest behind "Ещё". The
// menu opens on a layer over the whole window, under its button when there
// is room and above it otherwise, never past the window's edges; the arrow
// keys and Tab move through it, Return, Enter or Space acts and Escape
// closes it. A chosen action
// goes to `act`, which the host gives.
import QtQuick

Row {
    id: view
    // Each {id, verb, role}, in the node's order.
    property var actions: []
    // How many actions show as buttons; the rest wait behind "more".
    property int limit: 1
    property bool small: false
    property var act: null
    // Primary, then quiet, then danger; the node's order within a role.
    readonly property var ordered: {
        const rank = { primary: 0, quiet: 1, danger: 2 }
        return view.actions.map((action, index) => ({ action, index }))
            .sort((a, b) => (rank[a.action.role] - rank[b.action.role]) || (a.index - b.index))
            .map((pair) => pair.action)
    }
    readonly property var shownButtons: ordered.slice(0, Math.max(0, limit))
    readonly property var rest: ordered.slice(Math.max(0, limit))
    function choose(action) { if (action && view.act) view.act(action) }
    spacing: 16

    // Counted, not the list itself: a new list of as many actions keeps
    // the buttons (and the keyboard on the one that has it).
    Repeater {
        model: view.shownButtons.length
        VerbButton {
            required property int index
            readonly property var action: view.shownButtons[index] || ({})
            anchors.verticalCenter: parent.verticalCenter
            verb: action.verb || ""
            role: action.role || "quiet"
            small: view.small
            onPressed: view.choose(view.shownButtons[index])
        }
    }

    // The rest of the actions: the "more" icon, in the platform's colour
    // for secondary labels, in a 24 by 24 button. A platform palette that
    // is not one for the look shown (light under the dark look, or the
    // reverse) would all but hide the icon: the look's own secondary
    // colour stands in then.
    SystemPalette { id: platform; colorGroup: SystemPalette.Active }
    readonly property bool platformFits: (platform.window.hslLightness < 0.5) === theme.isDark
    Item {
        id: moreButton
        objectName: "moreButton"
        visible: view.rest.length > 0
        anchors.verticalCenter: parent.verticalCenter
        width: 24
        height: 24
        Accessible.role: Accessible.ButtonMenu
        Accessible.name: words.more
        activeFocusOnTab: true
        Keys.onPressed: (event) => moreRing.key(event)
        FocusRing {
            id: moreRing
            gap: 0
            radius: width / 2
            onActivated: menu.opened ? menu.close() : menu.open()
        }
        IconView {
            anchors.centerIn: parent
            objectName: "moreIcon"
            name: "more"
            side: 16
            color: view.platformFits ? platform.placeholderText : theme.secondary
        }
        MouseArea {
            anchors.fill: parent
            onClicked: menu.opened ? menu.close() : menu.open()
        }
    }

    Item {
        id: menu
        objectName: "moreMenu"
        property bool opened: false
        property int current: 0
        parent: moreButton.Window.contentItem ? moreButton.Window.contentItem : view
        anchors.fill: parent
        visible: opened
        z: 1000
        focus: opened
        // The window leaves Escape to the open menu.
        readonly property bool keepsEscape: opened

        // Who had the keyboard before the menu took it, to have it back.
        property Item returnTo: null
        function open() {
            current = 0
            returnTo = moreButton.Window.activeFocusItem
            opened = true
            place()
            forceActiveFocus()
        }
        function close() {
            const keyboard = activeFocus && returnTo && returnTo.enabled && returnTo.visible ? returnTo : null
            opened = false
            returnTo = null
            if (keyboard) keyboard.forceActiveFocus()
        }
        // The menu of a layout that goes (or a turn that is replaced) goes
        // with it: its actions are no longer the ones on show.
        readonly property bool live: moreButton.enabled && moreButton.visible
        onLiveChanged: if (!live) close()
        function place() {
            const at = moreButton.mapToItem(menu, 0, 0)
            const below = at.y + moreButton.height
            panel.y = below + panel.height <= menu.height
                ? below
                : Math.max(0, Math.min(menu.height - panel.height, at.y - panel.height))
            panel.x = Math.max(0, Math.min(menu.width - panel.width, at.x))
        }
        function choose(index) {
            const chosen = view.rest[index]
            close()
            view.choose(chosen)
        }
        onWidthChanged: if (opened) place()
        onHeightChanged: if (opened) place()

        Keys.onPressed: (event) => {
            const count = view.rest.length
            const back = event.key === Qt.Key_Backtab
                || (event.key === Qt.Key_Tab && (event.modifiers & Qt.ShiftModifier))
            if (event.key === Qt.Key_Up || back) {
                current = (current + count - 1) % Math.max(1, count)
            } else if (event.key === Qt.Key_Down || event.key === Qt.Key_Tab) {
                current = (current + 1) % Math.max(1, count)
            } else if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter
                       || event.key === Qt.Key_Space) {
                choose(current)
            } else if (event.key === Qt.Key_Escape) {
                close()
            } else {
                return
            }
            event.accepted = true
        }

        // A press anywhere outside the menu closes it.
        MouseArea {
            anchors.fill: parent
            onPressed: menu.close()
        }
        Rectangle {
            id: panel
            width: items.width + 16
            height: items.height + 8
            radius: theme.tokens.radius.box
            color: theme.surface
            border.width: 1
            border.color: theme.edge
            MouseArea { anchors.fill: parent }
            Column {
                id: items
                x: 8
                y: 4
                Repeater {
                    model: view.rest
                    Item {
                        objectName: "moreItem"
                        width: Math.max(item.implicitWidth, 120)
                        height: item.implicitHeight
                        Rectangle {
                            anchors.fill: parent
                            anchors.leftMargin: -4
                            anchors.rightMargin: -4
                            radius: 4
                            visible: index === menu.current
                            color: theme.plate
                        }
                        VerbButton {
                            id: item
                            tabStop: false
                            anchors.left: parent.left
                            verb: modelData.verb
                            role: modelData.role === "danger" ? "danger" : "quiet"
                            small: true
                        }
                        // The whole row takes the click, past the verb's end.
                        MouseArea {
                            anchors.fill: parent
                            hoverEnabled: true
                            onEntered: menu.current = index
                            onClicked: menu.choose(index)
                        }
                    }
                }
            }
        }
    }
}
