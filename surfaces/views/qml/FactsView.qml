// The facts of an object: on each line its label, a middle dot and its
// value, at the meta step (13 on 18).
import QtQuick

Column {
    id: view
    objectName: "factsView"
    property var facts: []
    spacing: 8
    Repeater {
        model: view.facts
        Row {
            id: fact
            objectName: "factLine"
            spacing: 8
            TypeText {
                id: label
                anchors.verticalCenter: parent.verticalCenter
                text: modelData.label
                textFormat: Text.PlainText
                color: theme.quiet
                step: theme.tokens.typeScale.meta
            }
            TypeText {
                id: dot
                anchors.verticalCenter: parent.verticalCenter
                text: "\u00b7"
                textFormat: Text.PlainText
                color: theme.quiet
                step: theme.tokens.typeScale.meta
            }
            TypeText {
                anchors.verticalCenter: parent.verticalCenter
                width: Math.min(implicitWidth, Math.max(0, view.width - label.width - dot.width - 2 * fact.spacing))
                text: modelData.value
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: theme.body
                step: theme.tokens.typeScale.meta
            }
        }
    }
}
