// One line of the assistant with its mark, inline emphasis applied.
import QtQuick

Item {
    id: line
    property string rich: ""
    property string mark: "none"
    property bool centred: false
    implicitHeight: label.implicitHeight

    // A new line comes in over 0.16 s, easing out: from transparent, 2
    // points lower.
    transform: Translate { id: shift }
    onRichChanged: if (!theme.reduceMotion) appear.restart()
    onMarkChanged: if (!theme.reduceMotion) appear.restart()
    ParallelAnimation {
        id: appear
        NumberAnimation { target: line; property: "opacity"; from: 0; to: 1; duration: 160; easing.type: Easing.OutCubic }
        NumberAnimation { target: shift; property: "y"; from: 2; to: 0; duration: 160; easing.type: Easing.OutCubic }
    }

    MarkView {
        id: markView
        mark: line.mark
        anchors.verticalCenter: label.verticalCenter
        x: line.centred ? (line.width - Math.min(label.implicitWidth, line.width)) / 2 - width - 8 : 0
    }

    Text {
        id: label
        objectName: "lineText"
        x: line.centred ? 0 : (markView.visible ? markView.width + 8 : 0)
        width: line.centred ? line.width : line.width - x
        text: line.rich
        textFormat: Text.RichText
        color: theme.body
        // The 17 on 24 step.
        font.pixelSize: 17
        lineHeight: 24
        lineHeightMode: Text.FixedHeight
        wrapMode: Text.Wrap
        horizontalAlignment: line.centred ? Text.AlignHCenter : Text.AlignLeft
    }
}
