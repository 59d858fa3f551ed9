// The command palette over the scene: a dimmed backdrop and, 88 points
// below the top (12 in a small window, where the list fills it), a panel with the search field and the entries of the
// present ("Сейчас", with the stop entry while the assistant works) and of
// the catalogue, grouped. Typing narrows the entries by title; Return
// chooses the first; Escape or a click on the backdrop closes it. Tab and
// Shift+Tab go round the field and the entries, not past the panel;
// Return, Enter or Space on an entry chooses it.
import QtQuick
import QtQuick.Controls
import Kova.Shapes

FocusScope {
    id: palette
    objectName: "paletteView"
    property QtObject paletteState: null
    property string query: ""
    // Re-read whenever the session changes.
    readonly property var lines: {
        session.working
        session.paletteKeys
        return session.paletteLines(query)
    }
    readonly property var panel: session.palettePanel(width, height)
    // What the scroll keys move.
    readonly property Item scroller: listArea
    // Tab goes round the panel's controls only.
    function tabRound(event) {
        if (event.key !== Qt.Key_Tab && event.key !== Qt.Key_Backtab) return
        if (event.modifiers & (Qt.ControlModifier | Qt.AltModifier)) return
        event.accepted = true
        const forward = event.key === Qt.Key_Tab && !(event.modifiers & Qt.ShiftModifier)
        let item = palette.Window.activeFocusItem
        for (let i = 0; i < 1000 && item; ++i) {
            item = item.nextItemInFocusChain(forward)
            if (item && palette.holdsItem(item)) {
                item.forceActiveFocus(forward ? Qt.TabFocusReason : Qt.BacktabFocusReason)
                return
            }
        }
    }
    function holdsItem(item) {
        for (let p = item; p; p = p.parent) if (p === palette) return true
        return false
    }

    function close() { paletteState.shown = false }
    function choose(id) {
        palette.close()
        palette.query = ""
        session.paletteChoose(id)
    }

    Rectangle {
        anchors.fill: parent
        color: theme.dim
        MouseArea {
            anchors.fill: parent
            onClicked: palette.close()
        }
    }

    ContinuousRect {
        id: box
        objectName: "palettePanel"
        readonly property real padding: palette.panel.padding
        readonly property real spacing: palette.panel.spacing
        // The field, then the list when it has lines: what fits of both.
        readonly property real listHeight: content.implicitHeight > 0 ? spacing + content.implicitHeight : 0
        y: palette.panel.top
        x: (palette.width - width) / 2
        width: Math.max(0, palette.panel.width)
        height: Math.min(field.parent.height + listHeight, palette.panel.contentHeight) + 2 * padding
        radius: theme.tokens.radius.palette
        color: theme.surface
        border.color: theme.edge
        border.width: 1
        // Clicks on the panel stay on it.
        MouseArea { anchors.fill: parent }

        // The search field stays at the panel's top; only the list under
        // it scrolls.
        Item {
            x: box.padding
            y: box.padding
            width: box.width - 2 * box.padding
            height: 24
            TextInput {
                id: field
                objectName: "paletteField"
                anchors.fill: parent
                font.pixelSize: theme.tokens.typeScale.line.size
                color: theme.text
                clip: true
                focus: true
                activeFocusOnTab: true
                text: palette.query
                onTextEdited: palette.query = text
                Component.onCompleted: forceActiveFocus()
                Keys.onPressed: (event) => palette.tabRound(event)
                Keys.onReturnPressed: palette.submit()
                Keys.onEnterPressed: palette.submit()
                Keys.onEscapePressed: palette.close()
            }
            Text {
                visible: field.text.length === 0
                anchors.verticalCenter: parent.verticalCenter
                text: words.paletteHint
                textFormat: Text.PlainText
                font.pixelSize: theme.tokens.typeScale.line.size
                color: theme.secondary
            }
        }

        Flickable {
            id: listArea
            objectName: "paletteList"
            x: box.padding
            y: box.padding + field.parent.height + box.spacing
            width: box.width - 2 * box.padding
            height: Math.max(0, box.height - box.padding - y)
            contentHeight: content.implicitHeight
            clip: true
            interactive: contentHeight > height
            boundsBehavior: Flickable.StopAtBounds
            ScrollIndicator.vertical: ScrollIndicator { objectName: "paletteIndicator" }

            Column {
                id: content
                width: listArea.width
                spacing: box.spacing

                // Counted, not the list itself: the session's every change
                // makes the list anew, and the entry with the keyboard stays.
                Repeater {
                    model: palette.lines.length
                    delegate: Loader {
                        id: lineLoader
                        required property int index
                        // By its name alone: `palette` here is the item's own.
                        readonly property var line: lines[index] || ({})
                        width: content.width
                        sourceComponent: line.kind === "header" ? headerLine : entryLine
                        onLoaded: item.line = Qt.binding(() => lineLoader.line)
                    }
                }
            }
        }
    }

    function submit() {
        if (session.paletteSubmit(palette.query)) {
            palette.close()
            palette.query = ""
        }
    }

    Component {
        id: headerLine
        CapsText {
            property var line: ({})
            caption: line.title || ""
        }
    }

    Component {
        id: entryLine
        Item {
            id: entry
            objectName: "paletteEntry"
            property var line: ({})
            height: 36
            Accessible.role: Accessible.Button
            Accessible.name: line.title || ""
            Accessible.description: line.detail || ""
            Accessible.onPressAction: entry.pick()
            activeFocusOnTab: true
            Keys.onPressed: (event) => {
                // By its name alone: `palette` here is the item's own.
                tabRound(event)
                if (!event.accepted) entryRing.key(event)
            }
            FocusRing {
                id: entryRing
                gap: 0
                onActivated: entry.pick()
            }
            // `palette` here would be the item's own colour palette: the
            // panel's choose is reached by its name alone.
            function pick() {
                if (line.kind === "stop") session.stop()
                else choose(line.id)
            }
            IconView {
                id: icon
                visible: (line.icon || "").length > 0
                name: line.icon || "dot"
                side: 16
                color: theme.secondary
                x: 12
                anchors.verticalCenter: parent.verticalCenter
            }
            // A title longer than its room ends in an ellipsis before the
            // detail and the shortcut, not cut off at the panel's edge. An
            // entry without an icon keeps the icon's room, so that every
            // title starts in one column.
            TypeText {
                objectName: "paletteTitle"
                Accessible.ignored: true
                x: 12 + icon.side + 12
                width: Math.max(0, trailing.x - (trailing.width > 0 ? 12 : 0) - x)
                anchors.verticalCenter: parent.verticalCenter
                text: line.title || ""
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                step: theme.tokens.typeScale.row
                color: theme.text
            }
            Row {
                id: trailing
                anchors.right: parent.right
                anchors.rightMargin: 12
                anchors.verticalCenter: parent.verticalCenter
                spacing: 12
                TypeText {
                    objectName: "paletteDetail"
                    Accessible.ignored: true
                    anchors.verticalCenter: parent.verticalCenter
                    visible: text.length > 0
                    text: line.detail || ""
                    textFormat: Text.PlainText
                    step: theme.tokens.typeScale.meta
                    color: theme.secondary
                }
                Text {
                    objectName: "paletteShortcut"
                    Accessible.ignored: true
                    anchors.verticalCenter: parent.verticalCenter
                    visible: text.length > 0
                    text: line.shortcut || ""
                    textFormat: Text.PlainText
                    font.pixelSize: theme.tokens.typeScale.mono.size
                    font.family: "monospace"
                    color: theme.quiet
                }
            }
            MouseArea {
                anchors.fill: parent
                onClicked: entry.pick()
            }
        }
    }
}
