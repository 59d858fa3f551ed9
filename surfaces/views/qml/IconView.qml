// One pictogram in a square of `side` points, in `color`; lines stay 1.8
// points wide whatever the side.
import QtQuick

Canvas {
    id: icon
    property string name: "dot"
    property real side: 16
    property color color: theme.text
    width: side
    height: side
    Accessible.ignored: true
    onNameChanged: requestPaint()
    onColorChanged: requestPaint()
    onSideChanged: requestPaint()
    onPaint: {
        const ctx = getContext("2d")
        ctx.reset()
        ctx.path = theme.iconPath(name, side)
        if (theme.iconFilled(name)) {
            ctx.fillStyle = color
            ctx.fill()
        } else {
            ctx.strokeStyle = color
            ctx.lineWidth = 1.8
            ctx.lineCap = "round"
            ctx.lineJoin = "round"
            ctx.miterLimit = 10
            ctx.stroke()
        }
    }
}
