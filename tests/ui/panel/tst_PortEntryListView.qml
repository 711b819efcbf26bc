import QtQuick
import QtTest
import QtQuick.Controls.Fusion
import Berthline.Panel

// The list: one row per listed server in the store's order, a divider above
// every row but the first, rows kept by entry id, 6 below the last row; as
// tall as its rows while they fit in its maximum height, scrolling past it.
TestCase {
    id: testCase
    name: "PortEntryListView"
    when: windowShown
    visible: true
    width: 400
    height: 1000

    Component {
        id: viewComponent
        PortEntryListView {
            width: 340
        }
    }

    function entries(ports) {
        return ports.map(function(port) {
            return { port: port, pid: port + 1000, projectName: "app" + port, branch: "main" };
        });
    }

    function range(first, count) {
        var ports = [];
        for (var i = 0; i < count; ++i)
            ports.push(first + i);
        return ports;
    }

    // The rows in the list model's keeping, top to bottom, with the ones
    // still fading out.
    function allRows(view) {
        var list = findChild(view, "entryRows");
        var found = [];
        var children = list.contentItem.children;
        for (var i = 0; i < children.length; ++i) {
            if (children[i].entryId !== undefined)
                found.push(children[i]);
        }
        found.sort(function(a, b) { return a.y - b.y; });
        return found;
    }

    // The rows of listed servers, in the model's order.
    function rows(view) {
        var listed = allRows(view).filter(function(row) { return row.index >= 0; });
        listed.sort(function(a, b) { return a.index - b.index; });
        return listed;
    }

    // Waits until no row is coming, going or moving: every row listed, opaque
    // and stacked right under the one above.
    function settle(view) {
        var list = findChild(view, "entryRows");
        tryVerify(function() {
            var listed = rows(view);
            if (allRows(view).length !== list.count || listed.length !== list.count)
                return false;
            var bottom = 0;
            for (var i = 0; i < listed.length; ++i) {
                if (listed[i].opacity !== 1 || Math.abs(listed[i].y - bottom) > 0.001)
                    return false;
                bottom += listed[i].height;
            }
            return true;
        }, 3000, "the rows settle");
        waitForRendering(view);
    }

    // The first and last listed rows that show whole in the list's viewport.
    function wholeRowsInView(view) {
        var list = findChild(view, "entryRows");
        var shown = rows(view).filter(function(row) {
            return row.y >= list.contentY - 0.5
                && row.y + row.height <= list.contentY + view.height + 0.5;
        });
        return shown.map(function(row) { return row.index; });
    }

    // The list's last row shows whole at the bottom, with the padding under
    // it and nothing further to scroll to.
    function verifyAtEnd(view, count, when) {
        var list = findChild(view, "entryRows");
        var shown = wholeRowsInView(view);
        compare(shown[shown.length - 1], count - 1, "the last row shows whole " + when);
        var lastRow = rows(view).filter(function(row) { return row.index === count - 1; })[0];
        fuzzyCompare(list.contentY + view.height - (lastRow.y + lastRow.height), 6, 0.5,
                     "the padding shows under the last row " + when);
    }

    function cleanup() {
        verify(storeDriver.reset());
    }

    function test_dividers_data() {
        return [
            { tag: "one row", ports: [3000], dividers: [false] },
            { tag: "three rows", ports: [3000, 5173, 8080], dividers: [false, true, true] },
        ];
    }

    function test_dividers(data) {
        verify(storeDriver.showEntries(entries(data.ports)));
        var view = createTemporaryObject(viewComponent, testCase);
        settle(view);
        var shown = rows(view);
        compare(shown.map(function(row) { return row.port; }), data.ports);
        compare(shown.map(function(row) { return row.showTopDivider; }), data.dividers);
    }

    function test_twentyRowsStackWithoutScrolling() {
        verify(storeDriver.showEntries(entries(range(3000, 20))));
        var view = createTemporaryObject(viewComponent, testCase);
        settle(view);
        var shown = rows(view);
        compare(shown.length, 20);
        var bottom = 0;
        for (var i = 0; i < shown.length; ++i) {
            compare(shown[i].y, bottom, "row " + i + " follows the one above");
            bottom += shown[i].height;
        }
        compare(view.implicitHeight, bottom + 6);
        var list = findChild(view, "entryRows");
        compare(list.contentHeight, bottom);
        verify(!list.interactive);
    }

    // Limited to a height, the list is as tall as its rows while they fit and
    // that height past it; only the rows in view (and a screenful around
    // them) exist, whatever the count.
    function test_boundedHeight_data() {
        return [
            { tag: "5 rows fit", count: 5, maximum: 700 },
            { tag: "17 rows", count: 17, maximum: 700 },
            { tag: "30 rows", count: 30, maximum: 700 },
            { tag: "368 rows", count: 368, maximum: 700 },
            { tag: "1000 rows in a small room", count: 1000, maximum: 200 },
        ];
    }

    function test_boundedHeight(data) {
        verify(storeDriver.showEntries(entries(range(3000, data.count))));
        var view = createTemporaryObject(viewComponent, testCase, { maximumHeight: data.maximum });
        var list = findChild(view, "entryRows");
        tryCompare(list, "count", data.count);
        waitForRendering(view);
        // The first row has no divider above it: a pixel less.
        var rowHeight = rows(view)[1].height;
        var natural = rows(view)[0].height + (data.count - 1) * rowHeight + 6;
        compare(view.implicitHeight, Math.min(natural, data.maximum));
        compare(list.interactive, natural > data.maximum);
        var built = allRows(view).length;
        verify(built <= Math.ceil((data.maximum + 2 * list.cacheBuffer) / rowHeight) + 2,
               built + " rows built for " + data.count);
        verify(built >= Math.min(data.count, Math.floor(data.maximum / rowHeight)));
        compare(wholeRowsInView(view)[0], 0, "the list opens at its first row");
    }

    // Past its maximum the list scrolls: by the wheel until its last row
    // shows whole above the padding, and by keys once it has the focus.
    function test_scrollsToTheLastRow_data() {
        return [
            { tag: "17 rows", count: 17 },
            { tag: "40 rows", count: 40 },
            { tag: "368 rows", count: 368 },
        ];
    }

    function test_scrollsToTheLastRow(data) {
        verify(storeDriver.showEntries(entries(range(3000, data.count))));
        var view = createTemporaryObject(viewComponent, testCase, { maximumHeight: 600 });
        var list = findChild(view, "entryRows");
        tryCompare(list, "count", data.count);
        waitForRendering(view);
        compare(view.height, 600);

        // The wheel, one notch at a time, until the list stops.
        var last = -1;
        for (var notch = 0; notch < 2000 && list.contentY !== last; ++notch) {
            last = list.contentY;
            mouseWheel(view, view.width / 2, view.height / 2, 0, -120);
        }
        verify(list.contentY > 0, "the wheel scrolled the list");
        verifyAtEnd(view, data.count, "after the wheel");
        var end = list.contentY;

        // Keys move the current row, and the view follows it: the list
        // holds the focus from the start.
        verify(list.activeFocus);
        keyClick(Qt.Key_Home);
        compare(list.currentIndex, 0);
        compare(wholeRowsInView(view)[0], 0);
        compare(list.contentY, list.originY);
        keyClick(Qt.Key_Down);
        compare(list.currentIndex, 1);
        compare(list.contentY, list.originY, "a row in view does not scroll the list");
        keyClick(Qt.Key_Up);
        compare(list.currentIndex, 0);
        keyClick(Qt.Key_Up);
        compare(list.currentIndex, 0, "Up stops at the first row");
        // A page is the rows that show, or what is left of the list.
        var page = view.pageRows();
        verify(Math.abs(page - wholeRowsInView(view).length) <= 1, "a page is about what shows");
        keyClick(Qt.Key_PageDown);
        compare(list.currentIndex, Math.min(data.count - 1, page));
        verify(wholeRowsInView(view).indexOf(list.currentIndex) >= 0, "the current row shows");
        keyClick(Qt.Key_End);
        compare(list.currentIndex, data.count - 1);
        verifyAtEnd(view, data.count, "after End");
        keyClick(Qt.Key_Down);
        compare(list.currentIndex, data.count - 1, "Down stops at the last row");
        keyClick(Qt.Key_PageUp);
        compare(list.currentIndex, data.count - 1 - page);
        verify(wholeRowsInView(view).indexOf(list.currentIndex) >= 0, "the current row shows");
        keyClick(Qt.Key_End);
        verifyAtEnd(view, data.count, "after PageUp and End");
        // The wheel back up, as far as it goes.
        for (notch = 0; notch < 2000 && list.contentY > list.originY; ++notch)
            mouseWheel(view, view.width / 2, view.height / 2, 0, 120);
        compare(wholeRowsInView(view)[0], 0);
    }

    // The scroll bar shows only for a list that scrolls, over its right edge.
    function test_scrollBar() {
        verify(storeDriver.showEntries(entries(range(3000, 5))));
        var view = createTemporaryObject(viewComponent, testCase, { maximumHeight: 600 });
        var bar = findChild(view, "entryScrollBar");
        verify(bar);
        waitForRendering(view);
        compare(bar.policy, ScrollBar.AlwaysOff);
        verify(storeDriver.showEntries(entries(range(3000, 40))));
        tryCompare(view, "height", 600);
        compare(bar.policy, ScrollBar.AsNeeded);
        mouseWheel(view, view.width / 2, view.height / 2, 0, -120);
        tryCompare(bar, "active", true);
        verify(bar.size < 1);
        verify(bar.position > 0);
        compare(bar.height, 600);
    }

    // A row stays the same object, with its state, while its server stays
    // listed, whatever comes or goes around it.
    function test_rowsAreKeptByEntry() {
        verify(storeDriver.showEntries(entries([4000])));
        var view = createTemporaryObject(viewComponent, testCase);
        settle(view);
        var kept = rows(view)[0];
        compare(kept.showTopDivider, false);

        verify(storeDriver.showEntries(entries([3000, 4000, 5000])));
        settle(view);
        var shown = rows(view);
        compare(shown.length, 3);
        verify(shown[1] === kept, "the listed server kept its row");
        compare(kept.showTopDivider, true);
        compare(shown[0].showTopDivider, false);

        verify(storeDriver.showEntries(entries([4000, 5000])));
        settle(view);
        shown = rows(view);
        verify(shown[0] === kept);
        compare(kept.showTopDivider, false);
        compare(shown[1].showTopDivider, true);
    }

    // Rows that come fade in and rows that go fade out, rather than popping.
    function test_rowsFadeInAndOut_data() {
        return [
            { tag: "unbounded", maximum: Infinity },
            { tag: "bounded", maximum: 600 },
        ];
    }

    function test_rowsFadeInAndOut(data) {
        verify(storeDriver.showEntries(entries([3000])));
        var view = createTemporaryObject(viewComponent, testCase, { maximumHeight: data.maximum });
        settle(view);

        var lowest = { added: 1, removed: 1, removedSeen: false };
        var watch = createTemporaryQmlObject("import QtQuick; Timer { interval: 5; repeat: true }", testCase);
        watch.triggered.connect(function() {
            allRows(view).forEach(function(row) {
                if (row.port === 3001)
                    lowest.added = Math.min(lowest.added, row.opacity);
                if (row.port === 3000 && row.index < 0) {
                    lowest.removedSeen = true;
                    lowest.removed = Math.min(lowest.removed, row.opacity);
                }
            });
        });
        watch.start();

        verify(storeDriver.showEntries(entries([3000, 3001])));
        tryVerify(function() { return lowest.added < 1; }, 2000, "the new row faded in");
        tryCompare(rows(view)[1], "opacity", 1, 2000);

        verify(storeDriver.showEntries(entries([3001])));
        tryVerify(function() { return lowest.removedSeen && lowest.removed < 1; }, 2000,
                  "the row that went faded out");
        tryVerify(function() { return allRows(view).length === 1; }, 2000);
        watch.stop();
        compare(rows(view)[0].port, 3001);
        compare(rows(view)[0].opacity, 1);
    }
}
