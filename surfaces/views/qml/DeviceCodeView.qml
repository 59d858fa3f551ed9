// The pairing code: its QR picture (made afresh each time, fitted into 180
// by 180 and not smoothed, so the modules stay sharp), the button that
// copies the code, and the recovery key when the node offers one.
import QtQuick

Column {
    id: view
    objectName: "deviceCode"
    // code, recovery, hasRecovery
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
        cache: false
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
    // The recovery key, in the same column: its caption in capitals, then
    // the key as it came, to be read off or selected.
    CapsText {
        objectName: "recoveryCaption"
        visible: view.state_.hasRecovery === true
        caption: words.recoveryKey
    }
    TextEdit {
        objectName: "recoveryKey"
        visible: view.state_.hasRecovery === true
        text: view.state_.recovery || ""
        readOnly: true
        selectByMouse: true
        textFormat: TextEdit.PlainText
        color: theme.body
        font.family: "monospace"
        font.pixelSize: theme.tokens.typeScale.mono.size
    }
}
