// Text set in one step of the type scale: the step's size, and lines as high
// as the step's line (the default height of 1.2 × size plus its leading).
// The weight stays the user's to set.
import QtQuick

Text {
    property var step: theme.tokens.typeScale.row
    font.pixelSize: step.size
    lineHeight: step.line
    lineHeightMode: Text.FixedHeight
}
