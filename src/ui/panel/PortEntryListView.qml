import QtQuick
import QtQuick.Controls.Fusion
import Berthline.Panel

// One row per listed server, in the store's order, with a divider above every
// row but the first. The list is as tall as its rows while they fit in
// `maximumHeight`; past that it keeps that height and scrolls, by wheel,
// touchpad, drag, scroll bar, and keys once it has the focus.
//
// Rows follow the model's own inserts, removals and moves, which it matches by
// entry id, so a row keeps its state (hover, slide-out) for as long as its
// server stays listed. Rows that come or go fade in or out while the rows
// around them slide into place, over the duration the store gives its change.
Item {
    id: root
    objectName: "portEntryListView"

    // The tallest the list may be. Without a limit (the list on its own) it
    // is as tall as its rows.
    property real maximumHeight: Infinity

    readonly property int animationMs: PortStore.entryModel.animationMs
    // The rows' own height with the padding under the last one.
    readonly property real naturalHeight: rows.contentHeight + Theme.listBottomPadding
    readonly property bool bounded: isFinite(maximumHeight)
    readonly property real limit: bounded ? Math.max(0, maximumHeight) : 100000
    readonly property bool scrolls: naturalHeight > limit
    // How far a key press on Up or Down scrolls, and a wheel's notch: the
    // desktop's lines per notch of a text line's height, about a row.
    readonly property real keyStep: 40
    readonly property real wheelStep: Qt.styleHints.wheelScrollLines * 20

    implicitWidth: Theme.panelWidth
    implicitHeight: Math.min(naturalHeight, limit)
    clip: scrolls

    // Scrolls the list by `delta`, kept within its bounds. The view only
    // estimates its extent from the rows it has built (the first is a pixel
    // short of the others, having no divider), so once the first or last row
    // is built its own edge is the bound.
    function scrollBy(delta) {
        var top = rows.originY - rows.topMargin;
        var bottom = Math.max(top, top + rows.contentHeight + rows.topMargin + rows.bottomMargin
                                       - rows.height);
        rows.cancelFlick();
        rows.contentY = Math.max(top, Math.min(bottom, rows.contentY + delta));
        var last = rows.itemAtIndex(rows.count - 1);
        if (last) {
            var end = last.y + last.height + rows.bottomMargin - rows.height;
            if (rows.contentY > end || (delta > 0 && rows.contentY + delta >= end))
                rows.contentY = end;
        }
        var first = rows.itemAtIndex(0);
        if (first && rows.contentY < first.y - rows.topMargin)
            rows.contentY = first.y - rows.topMargin;
        // The view does not count a move it was told to make as its own
        // movement, which is what shows the scroll bar: the bar is shown
        // here, and let go a moment after the last step.
        scrollBar.active = true;
        scrollBarRest.restart();
    }

    Timer {
        id: scrollBarRest
        interval: 600
        onTriggered: scrollBar.active = Qt.binding(function() {
            return scrollBar.hovered || scrollBar.pressed;
        })
    }

    // The list shows as tall as its rows (implicitHeight above), but the view
    // itself keeps the height of the limit: a view that shrinks while rows
    // fade out drops them at once, as it does rows that leave its viewport.
    // Its viewport is the most the panel can show, so only the rows in view
    // (and a screenful around them) are ever built.
    ListView {
        id: rows
        objectName: "entryRows"
        width: root.width
        height: root.limit
        interactive: root.scrolls
        boundsBehavior: Flickable.StopAtBounds
        bottomMargin: Theme.listBottomPadding
        // Keys scroll the view; moving a current row is not what Up and Down
        // do here.
        keyNavigationEnabled: false
        activeFocusOnTab: true

        Keys.onPressed: function(event) {
            switch (event.key) {
            case Qt.Key_Up:
                root.scrollBy(-root.keyStep);
                break;
            case Qt.Key_Down:
                root.scrollBy(root.keyStep);
                break;
            case Qt.Key_PageUp:
                root.scrollBy(-root.implicitHeight);
                break;
            case Qt.Key_PageDown:
                root.scrollBy(root.implicitHeight);
                break;
            case Qt.Key_Home:
                root.scrollBy(-Infinity);
                break;
            case Qt.Key_End:
                root.scrollBy(Infinity);
                break;
            default:
                event.accepted = false;
                return;
            }
            event.accepted = true;
        }

        // The list takes the focus as it appears, so keys scroll it from the
        // first press; the keys it leaves (Escape among them) go on to the
        // panel.
        Component.onCompleted: forceActiveFocus()

        // A wheel's notch moves the list a fixed step and a touchpad moves it
        // by the distance it reports, as in other desktop lists, rather than
        // flinging it the way a flick on a touch screen would.
        WheelHandler {
            enabled: root.scrolls
            onWheel: function(event) {
                var dy = event.pixelDelta.y !== 0 ? event.pixelDelta.y
                                                  : event.angleDelta.y / 120 * root.wheelStep;
                root.scrollBy(-dy);
                event.accepted = true;
            }
        }

        // While the list scrolls it is exactly as tall as what shows, so
        // the bar spans that; it appears while the list moves or the pointer
        // is over it, as desktop scroll bars do.
        ScrollBar.vertical: ScrollBar {
            id: scrollBar
            objectName: "entryScrollBar"
            policy: root.scrolls ? ScrollBar.AsNeeded : ScrollBar.AlwaysOff
        }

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
