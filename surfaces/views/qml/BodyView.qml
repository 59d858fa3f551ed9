// An object's body by its kind: running text, steps, a change, a form, a
// timeline, groups of rows, a week or a month.
import QtQuick

Column {
    id: view
    objectName: "bodyView"
    property var body: ({})
    spacing: 10

    Repeater {
        model: view.body.kind === "text" ? view.body.paragraphs : []
        Text {
            width: view.width
            text: modelData
            textFormat: Text.StyledText
            wrapMode: Text.Wrap
            color: theme.body
            font.pixelSize: 15
            lineHeight: 22
            lineHeightMode: Text.FixedHeight
        }
    }
    Repeater {
        model: view.body.kind === "steps" ? view.body.steps : []
        Row {
            spacing: 10
            IconView {
                name: modelData.mark
                side: 16
                color: theme[modelData.markTint]
            }
            Text {
                width: view.width - 26
                text: modelData.text
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: theme[modelData.tint]
                font.pixelSize: 14
            }
        }
    }
    Column {
        visible: view.body.kind === "change"
        width: parent.width
        spacing: 4
        Text {
            width: parent.width
            text: (view.body.before || "") + " → " + (view.body.after || "")
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: theme.text
            font.pixelSize: 14
        }
        Text {
            visible: (view.body.note || "").length > 0
            text: view.body.note || ""
            textFormat: Text.PlainText
            color: theme.secondary
            font.pixelSize: 12
        }
    }
    Loader {
        width: parent.width
        active: view.body.kind === "fields"
        visible: active
        sourceComponent: FieldsView { fields: view.body.fields }
    }
    Repeater {
        model: view.body.kind === "timeline" ? view.body.slots : []
        Row {
            spacing: 12
            Text {
                width: 56
                text: modelData.time
                textFormat: Text.PlainText
                color: modelData.state === "now" ? theme.kova : theme.secondary
                font.pixelSize: 13
            }
            Text {
                width: view.width - 68
                text: modelData.title + (modelData.detail ? " · " + modelData.detail : "")
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: modelData.state === "past" ? theme.quiet : theme.text
                font.pixelSize: 14
            }
        }
    }
    Loader {
        width: parent.width
        active: view.body.kind === "groups"
        visible: active
        sourceComponent: GroupsView { groups: view.body.groups }
    }
    Loader {
        width: parent.width
        active: view.body.kind === "week"
        visible: active
        sourceComponent: WeekView { week: view.body.week }
    }
    Loader {
        width: parent.width
        active: view.body.kind === "month"
        visible: active
        sourceComponent: MonthView { month: view.body.month }
    }
}
