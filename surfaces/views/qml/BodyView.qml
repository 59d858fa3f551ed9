// An object's body by its kind: running text, steps, a change, a form, a
// timeline, groups of rows, a week or a month.
import QtQuick
import Kova.Text

Column {
    id: view
    objectName: "bodyView"

    // A reading text wrapped to at most `share`, as wide as its widest line.
    component WrappedText: TypeText {
        property real share
        width: Math.min(implicitWidth, Math.ceil(fit.contentWidth))
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        step: theme.tokens.typeScale.reading
        TypeText {
            id: fit
            visible: false
            width: parent.share
            text: parent.text
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            step: parent.step
        }
    }

    // A running text: its paragraphs 16 apart, each read-only but
    // selectable, so that the user can copy from it.
    component ReadingView: Column {
        id: reading
        property string text
        // Split at the blank lines, each paragraph's emphasis formatted.
        readonly property var paragraphs: session.paragraphs(text)
        spacing: 16
        Repeater {
            model: reading.paragraphs
            TextEdit {
                id: paragraph
                objectName: "bodyParagraph"
                readonly property real lineHeight: theme.tokens.typeScale.reading.line
                width: reading.width
                text: modelData
                textFormat: TextEdit.RichText
                wrapMode: TextEdit.Wrap
                readOnly: true
                selectByMouse: true
                // Typing goes on in the input line, not into this text.
                Keys.onPressed: (event) => {
                    if (session.typeFromSelection(event.text, event.modifiers)) event.accepted = true
                }
                color: theme.body
                font.pixelSize: theme.tokens.typeScale.reading.size
                FixedLines {
                    document: paragraph.textDocument
                    height: paragraph.lineHeight
                }
            }
        }
    }

    // A step's mark by its state ("done", "now", "next"), centred on the
    // first line of the step's text. The state is the item's own state
    // name; it has no States of its own.
    component StepMark: IconView {
        readonly property var look: theme.stepMark(state)
        y: (22 - height) / 2
        name: look.icon
        side: 16
        color: theme[look.tint]
    }

    // The slots of a day, 12 apart, each time in its column on the title's
    // first baseline; the present slot has its bar in the margin.
    component TimelineView: Column {
        id: timeline
        property var slots: []
        spacing: 12
        Repeater {
            model: timeline.slots
            Item {
                objectName: "bodySlot"
                width: timeline.width
                height: slot.height
                Row {
                    id: slot
                    spacing: 16
                    // On the title's first baseline.
                    Text {
                        objectName: "slotTime"
                        y: title.y + title.baselineOffset - baselineOffset
                        width: theme.tokens.dimension.timeColumn
                        text: modelData.time
                        textFormat: Text.PlainText
                        color: modelData.state === "now" ? theme.kova : theme.quiet
                        font.family: "monospace"
                        font.pixelSize: theme.tokens.typeScale.mono.size
                    }
                    Column {
                        width: timeline.width - 64
                        spacing: 2
                        TypeText {
                            id: title
                            objectName: "slotTitle"
                            width: parent.width
                            text: modelData.title
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            color: modelData.state === "past" ? theme.secondary : theme.text
                            step: theme.tokens.typeScale.row
                            font.weight: Font.Medium
                        }
                        TypeText {
                            objectName: "slotDetail"
                            visible: (modelData.detail || "").length > 0
                            width: parent.width
                            text: modelData.detail || ""
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            color: theme.secondary
                            step: theme.tokens.typeScale.meta
                        }
                    }
                }
                // The present slot's bar in the margin, 12 before the row.
                Rectangle {
                    objectName: "slotNow"
                    visible: modelData.state === "now"
                    x: -12
                    width: 2
                    height: parent.height
                    color: theme.kova
                }
            }
        }
    }

    property var content: ({})
    // Steps 12 apart; every other body is one part.
    spacing: 12

    ReadingView {
        width: view.width
        visible: view.content.kind === "text"
        text: view.content.kind === "text" ? view.content.text : ""
    }
    Repeater {
        model: view.content.kind === "steps" ? view.content.steps : []
        Row {
            objectName: "bodyStep"
            spacing: 12
            StepMark {
                objectName: "stepMark"
                state: modelData.state
            }
            TypeText {
                objectName: "stepText"
                width: view.width - 28
                text: modelData.text
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: theme[modelData.tint]
                step: theme.tokens.typeScale.row
            }
        }
    }
    Column {
        objectName: "bodyChange"
        visible: view.content.kind === "change"
        width: parent.width
        spacing: 12
        // One line on the texts' first baseline, the arrow standing on it;
        // a long text wraps within its share of the width.
        Row {
            objectName: "changeLine"
            readonly property real room: Math.max(0, view.width - 2 * spacing - arrow.width)
            spacing: 12
            WrappedText {
                id: before
                objectName: "changeBefore"
                share: Math.max(parent.room / 2, parent.room - after.implicitWidth)
                text: view.content.before || ""
                color: theme.secondary
            }
            IconView {
                id: arrow
                objectName: "changeArrow"
                y: before.baselineOffset - height
                name: "arrowRight"
                side: 16
                color: theme.quiet
            }
            WrappedText {
                id: after
                objectName: "changeAfter"
                share: Math.max(0, parent.room - before.width)
                text: view.content.after || ""
                color: theme.text
            }
        }
        TypeText {
            objectName: "changeNote"
            visible: (view.content.note || "").length > 0
            width: parent.width
            text: view.content.note || ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: theme.secondary
            step: theme.tokens.typeScale.meta
        }
    }
    Loader {
        width: parent.width
        active: view.content.kind === "fields"
        visible: active
        sourceComponent: FieldsView { fields: view.content.fields }
    }
    TimelineView {
        width: view.width
        visible: view.content.kind === "timeline"
        slots: view.content.kind === "timeline" ? view.content.slots : []
    }
    Loader {
        width: parent.width
        active: view.content.kind === "groups"
        visible: active
        sourceComponent: GroupsView { groups: view.content.groups }
    }
    Loader {
        width: parent.width
        active: view.content.kind === "week"
        visible: active
        sourceComponent: WeekView { week: view.content.week }
    }
    Loader {
        width: parent.width
        active: view.content.kind === "month"
        visible: active
        sourceComponent: MonthView { month: view.content.month }
    }
}
