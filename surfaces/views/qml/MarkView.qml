// The state mark before a line: an icon of 16 points, nothing for "none".
import QtQuick

IconView {
    property string mark: "none"
    visible: mark !== "none"
    side: 16
    name: mark === "loading" ? "more"
        : mark === "done" ? "check"
        : mark === "failed" ? "cross"
        : mark === "unknown" ? "unknown"
        : mark === "offline" ? "dot"
        : mark === "access" ? "lock" : "dot"
    color: mark === "loading" ? theme.quiet
         : mark === "done" ? theme.kova
         : mark === "failed" ? theme.error : theme.warning
}
