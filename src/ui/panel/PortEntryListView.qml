import QtQuick
import Berthline.Panel

// One row per listed server, in the store's order, with a divider above every
// row but the first. The list is as tall as its rows: the panel grows with it
// and never scrolls.
//
// Rows follow the model's own inserts, removals and moves, which it matches by
// entry id, so a row keeps its state (hover, slide-out) for as long as its
// server stays listed. Rows that come or go fade in or out while the rows
// around them slide into place, over the duration the store gives its change.
Item {
    id: root
    objectName: "portEntryListView"

    readonly property int animationMs: PortStore.entryModel.animationMs
    readonly property int viewportHeight: 100000

    implicitWidth: Theme.panelWidth
    implicitHeight: rows.contentHeight + Theme.listBottomPadding

    // The list shows as tall as its rows (implicitHeight above), but the
    // view itself never changes size: a view that resizes while rows fade
    // out drops them at once. So its viewport is taller than any list will
    // be, which also lets it create every row.
    ListView {
        id: rows
        objectName: "entryRows"
        width: root.width
        height: root.viewportHeight
        interactive: false
        boundsBehavior: Flickable.StopAtBounds
        model: PortStore.entryModel

        delegate: PortRow {
            width: ListView.view.width
            showTopDivider: index > 0
        }

        add: Transition {
            NumberAnimation {
                property: "opacity"
                from: 0
                to: 1
                duration: root.animationMs
                easing.type: Easing.Bezier
                easing.bezierCurve: Theme.easeInOutCurve
            }
        }
        remove: Transition {
            NumberAnimation {
                property: "opacity"
                to: 0
                duration: root.animationMs
                easing.type: Easing.Bezier
                easing.bezierCurve: Theme.easeInOutCurve
            }
        }
        displaced: Transition {
            NumberAnimation {
                property: "y"
                duration: root.animationMs
                easing.type: Easing.Bezier
                easing.bezierCurve: Theme.easeInOutCurve
            }
            // A row displaced in the middle of its own fade finishes it.
            NumberAnimation {
                property: "opacity"
                to: 1
                duration: root.animationMs
            }
        }
        move: Transition {
            NumberAnimation {
                property: "y"
                duration: root.animationMs
                easing.type: Easing.Bezier
                easing.bezierCurve: Theme.easeInOutCurve
            }
        }
    }
}
