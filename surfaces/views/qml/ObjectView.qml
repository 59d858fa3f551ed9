// One object of a screen: its picture, caption, name, facts, rows, column
// and body or pairing code, as object_data gives them for the size.
import QtQuick

Column {
    id: view
    objectName: "objectView"
    // art, caption, name, largeName, live, facts, rows, column, body,
    // deviceCode
    property var data_: ({})
    property int size: 1
    // What the rows' choice and "Все" do; the rows of a screen that is not
    // live act on nothing, since the node has replaced that screen, and
    // offer no more (object_data).
    readonly property var act: (id) => { if (view.data_.live === true) session.act(id) }
    readonly property var more: view.data_.live === true ? () => session.expand() : null
    spacing: 16

    ArtView {
        x: (view.width - width) / 2
        visible: (view.data_.art || "").length > 0
        word: view.data_.art || ""
    }
    CapsText {
        visible: (view.data_.caption || "").length > 0
        objectName: "objectCaption"
        caption: view.data_.caption || ""
    }
    TypeText {
        objectName: "objectName"
        visible: (view.data_.name || "").length > 0
        width: parent.width
        text: view.data_.name || ""
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: theme.text
        step: view.data_.largeName ? theme.tokens.typeScale.nameScreen
                                   : theme.tokens.typeScale.nameReply
        font.weight: Font.DemiBold
    }
    FactsView {
        visible: (view.data_.facts || []).length > 0
        width: parent.width
        facts: view.data_.facts || []
    }
    RowsView {
        objectName: "objectRows"
        visible: view.data_.rows !== undefined && view.data_.rows.rows !== undefined
        width: parent.width
        rows: (view.data_.rows || {}).rows || []
        limit: (view.data_.rows || {}).limit ?? -1
        act: view.act
        more: view.more
    }
    ColumnView {
        objectName: "objectColumn"
        visible: view.data_.column !== undefined && view.data_.column.title !== undefined
        width: parent.width
        column: view.data_.column || ({})
        act: view.act
        more: view.more
    }
    // An unloaded Loader keeps the height its item had: only a loaded one
    // takes its place in the column.
    Loader {
        objectName: "bodyLoader"
        width: parent.width
        active: view.data_.body !== undefined && view.data_.body.kind !== undefined
        visible: active
        sourceComponent: BodyView { content: view.data_.body }
    }
    Loader {
        width: parent.width
        active: view.data_.deviceCode !== undefined && view.data_.deviceCode.code !== undefined
        visible: active
        sourceComponent: DeviceCodeView { state_: view.data_.deviceCode }
    }
}
