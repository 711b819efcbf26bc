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
    readonly property real naturalHeight: (noMatch.visible ? noMatch.height : rows.contentHeight)
                                          + Theme.listBottomPadding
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

    // What the user typed to narrow the list ("" for every row); the header
    // shows it. Letters typed on the list add to it, Backspace takes the last
    // one off, Escape clears it before it closes the panel.
    property string filterText: ""
    readonly property bool filtering: filterText.length > 0
    // Whether the keyboard moved the current row since the pointer last
    // pressed in the list: only then does the row draw its focus ring.
    property bool keyboardMoved: false
    readonly property alias currentIndex: rows.currentIndex
    readonly property alias currentRow: rows.currentItem
    readonly property alias shownCount: rows.count

    EntryFilter {
        id: filtered
        sourceModel: PortStore.entryModel
        text: root.filterText
    }

    function countText(n) {
        return n === 1 ? "1 server" : n + " servers";
    }

    // Gives the keyboard focus to the first row (the view when none shows)
    // and scrolls to the top; the panel calls it each time it opens.
    function focusFirstRow() {
        filterText = "";
        keyboardMoved = false;
        if (rows.count > 0)
            moveTo(0);
        rows.forceActiveFocus();
    }

    // Makes row `index` (kept within the list) the current one, in view.
    function moveTo(index) {
        if (rows.count === 0)
            return;
        var target = Math.max(0, Math.min(rows.count - 1, index));
        rows.currentIndex = target;
        // The first row's place is the view's origin (the row itself may
        // still be sliding there after a removal above it).
        if (target === 0) {
            rows.cancelFlick();
            rows.positionViewAtBeginning();
            return;
        }
        rows.positionViewAtIndex(target, ListView.Contain);
        if (target === rows.count - 1)
            scrollBy(Infinity);
    }

    // How many rows a page holds: those that show whole, at least one.
    function pageRows() {
        var current = rows.currentItem;
        // (The first row, with no divider, is a pixel short of the others.)
        var rowHeight = current && current.height > 0
                        ? current.height + (current.showTopDivider ? 0 : 1) : root.keyStep;
        return Math.max(1, Math.floor((root.implicitHeight - rows.bottomMargin) / rowHeight));
    }

    // The keys of the list, in the habits of desktop lists. Returns whether
    // the key was used; the ones left go on to the panel.
    function handleKey(event) {
        var mods = event.modifiers & (Qt.ShiftModifier | Qt.ControlModifier | Qt.AltModifier
                                      | Qt.MetaModifier);
        var row = rows.currentItem;
        var plain = mods === 0;
        var moves = {};
        moves[Qt.Key_Up] = rows.currentIndex - 1;
        moves[Qt.Key_Down] = rows.currentIndex + 1;
        moves[Qt.Key_Home] = 0;
        moves[Qt.Key_End] = rows.count - 1;
        moves[Qt.Key_PageUp] = rows.currentIndex - pageRows();
        moves[Qt.Key_PageDown] = rows.currentIndex + pageRows();
        if (plain && moves[event.key] !== undefined) {
            if (rows.count === 0)
                return true;
            keyboardMoved = true;
            moveTo(moves[event.key]);
            return true;
        }
        if (event.key === Qt.Key_Escape && plain && filtering) {
            filterText = "";
            return true;
        }
        if (event.key === Qt.Key_Backspace && plain && filtering) {
            filterText = filterText.slice(0, -1);
            return true;
        }
        if (row && (event.key === Qt.Key_Return || event.key === Qt.Key_Enter)
            && (mods & ~Qt.KeypadModifier) === 0) {
            row.openInBrowser();
            return true;
        }
        if (row && event.key === Qt.Key_C && (mods === Qt.ControlModifier
                                             || mods === (Qt.ControlModifier | Qt.ShiftModifier))) {
            if (mods & Qt.ShiftModifier)
                row.copyToClipboard(String(row.port));
            else
                row.copyToClipboard(row.url);
            return true;
        }
        if (row && event.key === Qt.Key_Delete && plain) {
            row.killEntry();
            return true;
        }
        if (row && ((event.key === Qt.Key_Menu && plain)
                    || (event.key === Qt.Key_F10 && mods === Qt.ShiftModifier))) {
            keyboardMoved = true;
            row.openMenuFromKeyboard();
            return true;
        }
        // Letters, digits and the like narrow the list; a blank only once
        // something is typed, and never a control character.
        if ((mods & ~Qt.ShiftModifier) === 0 && event.text.length === 1
            && event.text.charCodeAt(0) >= 0x20 && event.text.charCodeAt(0) !== 0x7f
            && (event.text !== " " || filtering)) {
            filterText += event.text;
            keyboardMoved = true;
            moveTo(0);
            return true;
        }
        return false;
    }

    // A narrower or wider list starts again at its first row.
    onFilterTextChanged: Qt.callLater(function() {
        if (rows.count > 0)
            root.moveTo(0);
    })

    // What shows in place of the rows when nothing matches the filter.
    Text {
        id: noMatch
        objectName: "noMatchText"
        visible: root.filtering && rows.count === 0
        x: Theme.rowHorizontalPadding
        width: root.width - 2 * Theme.rowHorizontalPadding
        topPadding: Theme.rowVerticalPadding * 2
        bottomPadding: Theme.rowVerticalPadding
        text: "No servers match \u201c" + root.filterText + "\u201d"
        textFormat: Text.PlainText
        font: Theme.captionFont
        color: Theme.secondaryLabel
        elide: Text.ElideRight
        maximumLineCount: 1
        Accessible.role: Accessible.StaticText
        Accessible.name: text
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
        // The rows move a current row of their own (keys below), which
        // holds the keyboard focus inside the list.
        keyNavigationEnabled: false
        activeFocusOnTab: true

        Accessible.role: Accessible.List
        Accessible.name: "Servers"
        // Read politely when the list changes: the count of what shows,
        // and of what is listed while a filter narrows it.
        Accessible.description: root.filtering
                                ? root.countText(count) + " of " + PortStore.entryModel.count
                                  + " match \u201c" + root.filterText + "\u201d"
                                : root.countText(count)

        Keys.onPressed: function(event) {
            event.accepted = root.handleKey(event);
        }

        // A press of the pointer on a row makes it the current one without
        // drawing the focus ring, which follows the keyboard only.
        PointHandler {
            acceptedButtons: Qt.AllButtons
            onActiveChanged: {
                if (!active)
                    return;
                root.keyboardMoved = false;
                var at = rows.indexAt(point.position.x + rows.contentX,
                                      point.position.y + rows.contentY);
                if (at >= 0)
                    rows.currentIndex = at;
            }
        }

        // The list takes the focus as it appears, so keys reach its first
        // row from the first press; the keys it leaves (Escape among them)
        // go on to the panel.
        Component.onCompleted: forceActiveFocus()

        // One focus ring for the whole list, over the current row, inside
        // its edges (below its divider), in the desktop's highlight colour.
        // Declared here, it lives among the rows and scrolls with them.
        Item {
            readonly property Item row: rows.currentItem
            z: 2
            x: row ? row.x : 0
            y: row ? row.y : 0
            width: row ? row.width : 0
            height: row ? row.height : 0
            Rectangle {
                objectName: "focusRing"
                visible: parent.row !== null && parent.row.focusRingShown && !parent.row.slidOut
                anchors.fill: parent
                anchors.margins: Theme.focusRingInset
                anchors.topMargin: Theme.focusRingInset
                                   + (parent.row && parent.row.showTopDivider ? 1 : 0)
                radius: Theme.focusRingRadius
                color: "transparent"
                border.width: Theme.focusRingWidth
                border.color: Theme.focusRing
            }
        }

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

        // The store's model itself while nothing is typed, so rows follow
        // its moves with their own animation; the narrowed copy only while
        // a filter is set.
        model: root.filtering ? filtered : PortStore.entryModel

        delegate: PortRow {
            width: ListView.view.width
            showTopDivider: index > 0
            focus: ListView.isCurrentItem
            focusRingShown: ListView.isCurrentItem && rows.activeFocus && root.keyboardMoved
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
