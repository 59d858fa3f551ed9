// Where a layout keeps the orb: the bounds of the first OrbPlace under
// `layout` in view order, in the layout's coordinates, or a null rectangle
// (no place) when it has none. The scene draws the character there.
import QtQuick

QtObject {
    required property Item layout

    readonly property rect bounds: {
        const orb = first(layout)
        if (!orb) return Qt.rect(0, 0, 0, 0)
        // Every position on the way up is read, so that a move of any of
        // them moves the slot.
        for (let item = orb; item && item !== layout; item = item.parent) {
            item.x
            item.y
        }
        return orb.mapToItem(layout, 0, 0, orb.width, orb.height)
    }

    function first(item) {
        for (let i = 0; i < item.children.length; ++i) {
            const child = item.children[i]
            if (child.objectName === "orbPlace") return child
            const found = first(child)
            if (found) return found
        }
        return null
    }
}
