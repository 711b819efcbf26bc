import QtQuick
import QtTest
import Berthline.Panel

// The main content shows exactly one state view, chosen from the store: an
// error with nothing listed, else nothing listed and idle, else nothing listed
// while scanning, else the list.
TestCase {
    id: testCase
    name: "PortMainContentView"
    when: windowShown
    visible: true
    width: 400
    height: 800

    Component {
        id: viewComponent
        PortMainContentView {
            width: 340
        }
    }

    readonly property var stateViews: ["portErrorStateView", "portEmptyStateView",
                                       "portScanningStateView", "portEntryListView"]

    function entries(count) {
        var list = [];
        for (var i = 0; i < count; ++i)
            list.push({ port: 3000 + i, pid: 4000 + i, projectName: "shop" + i, branch: "main" });
        return list;
    }

    // The one state view on show; fails when there is not exactly one.
    function shownState(view) {
        var shown = [];
        for (var i = 0; i < stateViews.length; ++i) {
            var found = findChild(view, stateViews[i]);
            if (found && found.visible)
                shown.push(found);
        }
        compare(shown.length, 1, "state views on show");
        return shown[0];
    }

    function cleanup() {
        verify(storeDriver.reset());
    }

    function test_choice_data() {
        return [
            { tag: "nothing listed, idle", arrange: function() {}, shows: "portEmptyStateView" },
            { tag: "nothing listed, scanning",
              arrange: function() { verify(storeDriver.startHeldScan()); },
              shows: "portScanningStateView" },
            { tag: "nothing listed, failed",
              arrange: function() { verify(storeDriver.fail("lsof exited with status 2")); },
              shows: "portErrorStateView" },
            { tag: "nothing listed, timed out",
              arrange: function() { verify(storeDriver.failTimeout()); },
              shows: "portErrorStateView" },
            { tag: "nothing listed, failed, scanning again",
              arrange: function() {
                  verify(storeDriver.fail("lsof exited with status 2"));
                  verify(storeDriver.startHeldScan());
              },
              shows: "portErrorStateView" },
            { tag: "listed, idle",
              arrange: function() { verify(storeDriver.showEntries(entries(2))); },
              shows: "portEntryListView" },
            { tag: "listed, scanning",
              arrange: function() {
                  verify(storeDriver.showEntries(entries(2)));
                  verify(storeDriver.startHeldScan());
              },
              shows: "portEntryListView" },
            { tag: "listed, failed",
              arrange: function() {
                  verify(storeDriver.showEntries(entries(2)));
                  verify(storeDriver.fail("lsof exited with status 2"));
                  verify(PortStore.hasError);
              },
              shows: "portEntryListView" },
            { tag: "listed, failed, scanning again",
              arrange: function() {
                  verify(storeDriver.showEntries(entries(2)));
                  verify(storeDriver.fail("lsof exited with status 2"));
                  verify(storeDriver.startHeldScan());
              },
              shows: "portEntryListView" },
        ];
    }

    function test_choice(data) {
        var view = createTemporaryObject(viewComponent, testCase);
        data.arrange();
        compare(shownState(view).objectName, data.shows);
    }

    function test_choiceFollowsTheStore() {
        var view = createTemporaryObject(viewComponent, testCase);
        compare(shownState(view).objectName, "portEmptyStateView");
        verify(storeDriver.showEntries(entries(1)));
        compare(shownState(view).objectName, "portEntryListView");
        verify(storeDriver.fail("lsof exited with status 2"));
        compare(shownState(view).objectName, "portEntryListView");
        verify(storeDriver.showEntries([]));
        compare(shownState(view).objectName, "portEmptyStateView");
        verify(storeDriver.startHeldScan());
        compare(shownState(view).objectName, "portScanningStateView");
        verify(storeDriver.releaseScan());
        compare(shownState(view).objectName, "portEmptyStateView");
    }

    function test_errorViewShowsTheStoresText_data() {
        return [
            { tag: "failed", arrange: function() { return storeDriver.fail("lsof exited with status 2"); },
              text: "Port scan failed: lsof exited with status 2" },
            { tag: "timed out", arrange: function() { return storeDriver.failTimeout(); },
              text: "Port scan timed out" },
        ];
    }

    function test_errorViewShowsTheStoresText(data) {
        var view = createTemporaryObject(viewComponent, testCase);
        verify(data.arrange());
        var errorView = shownState(view);
        compare(errorView.objectName, "portErrorStateView");
        compare(findChild(errorView, "errorDescription").text, data.text);
    }

    // Retry scans at once; the error stays on show while that scan runs and
    // goes with the scan that succeeds.
    function test_retryKeepsTheErrorUntilAScanSucceeds() {
        var view = createTemporaryObject(viewComponent, testCase);
        verify(storeDriver.fail("lsof exited with status 2"));
        var calls = storeDriver.scanCalls;
        storeDriver.holdScans();
        mouseClick(findChild(view, "retryButton"));
        tryCompare(PortStore, "isScanning", true);
        tryCompare(storeDriver, "scanCalls", calls + 1);
        compare(shownState(view).objectName, "portErrorStateView");
        verify(storeDriver.releaseScan());
        compare(shownState(view).objectName, "portEmptyStateView");
    }

    // Each time the empty state is chosen anew, its square starts upright.
    function test_emptyStateStartsAnewEachTime() {
        var view = createTemporaryObject(viewComponent, testCase);
        var first = shownState(view);
        first.squareRotation = 360;
        verify(storeDriver.startHeldScan());
        verify(storeDriver.releaseScan());
        var second = shownState(view);
        compare(second.objectName, "portEmptyStateView");
        verify(second !== first);
        compare(second.squareRotation, 0);
    }

    function test_headerAndDividerComeFirst() {
        verify(storeDriver.showEntries(entries(1)));
        var view = createTemporaryObject(viewComponent, testCase);
        waitForRendering(view);
        var list = shownState(view);
        var header = view.children[0];
        var divider = view.children[1];
        compare(header.y, 0);
        compare(divider.y, header.height);
        compare(divider.height, 1);
        compare(list.mapToItem(view, 0, 0).y, header.height + divider.height);
        compare(view.implicitHeight, header.height + divider.height + list.height);
    }

    // A popover longer than the content (what is hidden, over one row) makes
    // the view taller while it is open, so the panel's window does not cut
    // it off; closed, the view is as tall as its content again.
    function test_theViewMakesRoomForALongPopover() {
        verify(storeDriver.showEntries(entries(1)));
        for (var port = 5000; port < 5004; ++port)
            PortStore.hidePort(port);
        var view = createTemporaryObject(viewComponent, testCase);
        verify(view !== null);
        waitForRendering(view);
        var closedHeight = view.height;
        var popover = findChild(view, "versionPopover");
        mouseClick(findChild(view, "moreButton"));
        tryCompare(popover, "opened", true);
        var bottom = popover.background.mapToItem(view, 0, popover.background.height).y;
        verify(bottom > closedHeight, "the popover is longer than one row: " + bottom);
        tryVerify(function() { return view.height >= bottom; },
                  5000, "view " + view.height + " vs popover bottom " + bottom);
        compare(findChild(popover.contentItem, "hiddenServersSection").visible, true);
        mouseClick(findChild(view, "moreButton"));
        tryCompare(popover, "visible", false);
        tryCompare(view, "height", closedHeight);
    }
}
