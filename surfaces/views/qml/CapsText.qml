// A caption in capitals: the caps step at medium weight, tracked by its
// share of the size, with no line spacing of its own.
import QtQuick

Text {
    property string caption: ""
    readonly property var step: theme.tokens.typeScale.caps
    text: caption.toUpperCase()
    textFormat: Text.PlainText
    color: theme.quiet
    font.pixelSize: step.size
    font.weight: Font.Medium
    font.letterSpacing: step.size * theme.tokens.capsTracking
}
