// The offered actions: buttons in role order, the rest behind "Ещё".
import QtQuick

Row {
    id: actions
    property bool small: false
    spacing: 16

    Repeater {
        model: session.buttons
        VerbButton {
            verb: modelData.verb
            role: modelData.role
            small: actions.small
            onPressed: session.act(modelData.id)
        }
    }

    VerbButton {
        id: moreButton
        visible: session.more.length > 0
        verb: words.more
        small: actions.small
        onPressed: menu.visible = !menu.visible
        Column {
            id: menu
            visible: false
            y: moreButton.height
            Repeater {
                model: session.more
                VerbButton {
                    verb: modelData.verb
                    role: modelData.role === "danger" ? "danger" : "quiet"
                    small: true
                    onPressed: { menu.visible = false; session.act(modelData.id) }
                }
            }
        }
    }
}
