// The state mark before a line: nothing for "none".
import QtQuick

Rectangle {
    property string mark: "none"
    visible: mark !== "none"
    width: 8
    height: 8
    radius: 4
    color: mark === "done" ? theme.success
         : (mark === "failed" || mark === "offline" || mark === "access") ? theme.error
         : mark === "loading" ? theme.kova
         : theme.secondary
}
