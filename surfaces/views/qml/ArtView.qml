// A screen's picture from the app's "art" resources, stretched to 120 by
// 120; nothing is drawn when the picture is missing.
import QtQuick

Image {
    id: art
    objectName: "artView"
    property string word: ""
    width: status === Image.Ready ? theme.tokens.dimension.art : 0
    height: status === Image.Ready ? theme.tokens.dimension.art : 0
    fillMode: Image.Stretch
    source: session.artSource(word)
}
