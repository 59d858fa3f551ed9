// A row's status: its text in 13 on 18, coloured by its kind, medium when
// it asks; a granted one has a check (16) before it, 8 apart.
import QtQuick

Row {
    id: view
    // kind (granted, ask, denied, unavailable, working) and text
    property var status: ({})
    readonly property string kind: view.status.kind || ""
    spacing: 8
    IconView {
        objectName: "rowStatusCheck"
        anchors.verticalCenter: parent.verticalCenter
        visible: view.kind === "granted"
        name: "check"
        side: 16
        color: theme.success
    }
    TypeText {
        objectName: "rowTrailing"
        Accessible.ignored: true
        anchors.verticalCenter: parent.verticalCenter
        text: view.status.text || ""
        textFormat: Text.PlainText
        step: theme.tokens.typeScale.meta
        font.weight: view.kind === "ask" ? Font.Medium : Font.Normal
        color: view.kind === "granted" ? theme.success
             : view.kind === "ask" ? theme.text
             : view.kind === "denied" ? theme.warning
             : view.kind === "unavailable" ? theme.quiet : theme.secondary
    }
}
