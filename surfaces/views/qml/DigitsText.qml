// A short line of meta text whose digits all take the width of the widest
// one, so that a running count does not jitter as its digits change. Qt 6.4
// cannot ask the font for its tabular figures, so each digit gets a cell.
import QtQuick

Row {
    id: line
    property string text: ""
    property color color: theme.quiet
    property var step: theme.tokens.typeScale.meta
    readonly property real digitWidth: {
        let widest = 0
        for (let d = 0; d <= 9; ++d) widest = Math.max(widest, metrics.advanceWidth(String(d)))
        return widest
    }
    Accessible.role: Accessible.StaticText
    Accessible.name: text

    FontMetrics {
        id: metrics
        font.pixelSize: line.step.size
    }
    Repeater {
        model: line.text.split("")
        Text {
            required property string modelData
            readonly property bool digit: modelData >= "0" && modelData <= "9"
            width: digit ? line.digitWidth : implicitWidth
            horizontalAlignment: Text.AlignHCenter
            text: modelData
            textFormat: Text.PlainText
            color: line.color
            font.pixelSize: line.step.size
            lineHeight: line.step.line
            lineHeightMode: Text.FixedHeight
            Accessible.ignored: true
        }
    }
}
