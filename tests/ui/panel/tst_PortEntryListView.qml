import QtQuick
import QtTest
import Berthline.Panel

// The list: one row per listed server in the store's order, a divider above
// every row but the first, rows kept by entry id, 6 below the last row, and
// no scrolling.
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
    function test_rowsFadeInAndOut() {
        verify(storeDriver.showEntries(entries([3000])));
        var view = createTemporaryObject(viewComponent, testCase);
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
