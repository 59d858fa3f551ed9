// The pairing code: its QR picture (180 by 180, not smoothed), the button
// that copies the code, and the recovery key when the node offers one.
import QtQuick

Column {
    id: view
    objectName: "deviceCode"
    // code, recovery
    property var state_: ({})
    property bool copied: false
    spacing: 16

    Image {
        id: qr
        objectName: "qrImage"
        visible: status === Image.Ready
        width: 180
        height: 180
        smooth: false
        fillMode: Image.PreserveAspectFit
        source: "image://qr/" + (view.state_.code || "")
        Accessible.name: words.copyCode
    }
    VerbButton {
        objectName: "copyButton"
        verb: view.copied ? words.codeCopied : words.copyCode
        role: "quiet"
        onPressed: {
            session.copy(view.state_.code)
            view.copied = true
        }
    }
    Column {
        visible: (view.state_.recovery || "").length > 0
        spacing: 4
        Text {
            text: words.recoveryKey
            textFormat: Text.PlainText
            color: theme.secondary
            font.pixelSize: 12
        }
        TextEdit {
            text: view.state_.recovery || ""
            readOnly: true
            selectByMouse: true
            textFormat: TextEdit.PlainText
            color: theme.text
            font.family: "monospace"
            font.pixelSize: 13
        }
    }
}
