// One line of the assistant with its mark, inline emphasis applied.
import QtQuick

Item {
    id: line
    // The line as the node sent it, the line's identity; `rich` is its text
    // as shown, which two different texts may share.
    property string text: ""
    property string rich: ""
    property string mark: "none"
    // The type step the host sets the text in.
    property var step: theme.tokens.typeScale.line
    // How its wrapped lines stand: Text.AlignLeft (leading), Text.AlignHCenter
    // or Text.AlignRight (trailing).
    property int alignment: Text.AlignLeft
    // Lines past this many are cut off: the text is rich, which Qt does
    // not elide.
    property int maximumLineCount: 2147483647
    // A copy of a line that was replaced: it only fades out and goes.
    property bool leaving: false
    objectName: leaving ? "leavingLine" : ""
    // One element for assistive technology, read as the text shown: the
    // mark is hidden, the text does not read on its own.
    Accessible.role: Accessible.StaticText
    Accessible.name: theme.plainText(rich)
    Accessible.ignored: leaving
    implicitHeight: Math.min(label.implicitHeight, maximumLineCount * step.line)

    // The line on show, to leave as a copy when another replaces it. A text
    // and a mark that change together are one change of line.
    property string shownText
    property string shownRich
    property string shownMark
    property bool replacing: false
    readonly property Component leavingCopy: leaving ? null : Qt.createComponent("LineView.qml")
    function replace() {
        if (leaving || replacing || (text === shownText && mark === shownMark)) return
        if (shownRich.length > 0 && leavingCopy !== null) {
            leavingCopy.createObject(line, {
                text: shownText, rich: shownRich, mark: shownMark, step: step, alignment: alignment,
                maximumLineCount: maximumLineCount, width: width, leaving: true
            })
        }
        appear.restart()
        replacing = true
        Qt.callLater(() => {
            replacing = false
            shownText = text
            shownRich = rich
            shownMark = mark
        })
    }
    onTextChanged: replace()
    onMarkChanged: replace()
    Component.onCompleted: {
        shownText = text
        shownRich = rich
        shownMark = mark
        if (leaving) appear.start()
    }

    Item {
        id: face
        width: line.width
        height: line.implicitHeight
        clip: label.implicitHeight > height

        // A new line comes in over 0.16 s, easing out: from transparent, 2
        // points lower. The line it replaces fades out meanwhile, sinking 2
        // points, and is gone.
        transform: Translate { id: shift }
        ParallelAnimation {
            id: appear
            objectName: line.leaving ? "lineLeave" : "lineAppear"
            NumberAnimation { target: face; property: "opacity"; from: line.leaving ? 1 : 0; to: line.leaving ? 0 : 1; duration: 160; easing.type: Easing.OutCubic }
            NumberAnimation { target: shift; property: "y"; from: line.leaving ? 0 : 2; to: line.leaving ? 2 : 0; duration: 160; easing.type: Easing.OutCubic }
            onFinished: if (line.leaving) line.destroy()
        }

        // The mark and the text side by side, the mark standing on the
        // text's first baseline; centred or trailing, the two stand as one
        // in the middle or at the end, the text wrapping in what the mark
        // leaves.
        readonly property real markSpace: markView.visible ? markView.width + 8 : 0
        readonly property bool leading: line.alignment !== Text.AlignHCenter
            && line.alignment !== Text.AlignRight
        readonly property real textWidth: Math.max(0, leading ? line.width - markSpace
            : Math.min(label.implicitWidth, line.width - markSpace))
        readonly property real start: leading ? 0
            : (line.width - markSpace - textWidth) * (line.alignment === Text.AlignRight ? 1 : 0.5)

        MarkView {
            id: markView
            objectName: line.leaving ? "" : "lineMark"
            mark: line.mark
            x: face.start
            // On the baseline as drawn: a rich text in lines of a fixed
            // height reports its baselineOffset at the font's ascent, above
            // the baseline it draws.
            y: label.y + theme.richBaseline(label.font, label.lineHeight) - height
        }

        TypeText {
            id: label
            objectName: line.leaving ? "leavingLineText" : "lineText"
            x: face.start + face.markSpace
            width: face.textWidth
            text: line.rich
            textFormat: Text.RichText
            color: theme.body
            step: line.step
            wrapMode: Text.Wrap
            horizontalAlignment: face.leading ? Text.AlignLeft : line.alignment
            Accessible.ignored: true
        }
    }
}
