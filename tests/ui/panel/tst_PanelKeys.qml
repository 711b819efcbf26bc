import QtQuick
import QtTest
import Berthline.Panel

// The panel from the keyboard: the focus on the list's first row, Up and Down
// between rows, Tab between the header's controls and the list, the keys of a
// focused row, the focus ring only after a key, typing to filter, and the
// names a screen reader reads.
TestCase {
    id: testCase
    name: "PanelKeys"
    when: windowShown
    visible: true
    width: 400
    height: 800

    Component {
        id: contentComponent
        PortMainContentView {
            width: 340
            maximumHeight: 700
        }
    }

    function entries() {
        return [
            { port: 5173, pid: 6173, projectName: "storefront", branch: "main", framework: "Vite",
              startTime: new Date(Date.now() - (2 * 3600 + 5 * 60 + 3) * 1000) },
            { port: 8000, pid: 9000, projectName: "api", branch: "feature/login" },
            { port: 3000, pid: 4000, projectName: "docs", branch: "" },
        ];
    }

    function test_aContainerIsSaid() {
        verify(storeDriver.showEntries([
            { port: 5432, pid: 7432, projectName: "shop", branch: "", container: "db" },
        ]));
        var view = createTemporaryObject(contentComponent, testCase);
        var row = null;
        tryVerify(function() { row = findChild(view, "portRow-5432"); return row !== null; });
        compare(row.Accessible.name, "shop, container db, port 5432");
    }

    function cleanup() {
        platformDriver.pressMenuKey(Qt.Key_Escape);
        tryVerify(function() { return platformDriver.openMenuItems().length === 0; });
        platformDriver.reset();
        verify(storeDriver.reset());
    }

    function makePanel() {
        verify(storeDriver.showEntries(entries()));
        var view = createTemporaryObject(contentComponent, testCase);
        var list = findChild(view, "entryRows");
        tryCompare(list, "count", 3);
        waitForRendering(view);
        return view;
    }

    function focusedRow(view) {
        var list = findChild(view, "entryRows");
        var row = list.currentItem;
        return row && row.activeFocus ? row : null;
    }

    function test_theFirstRowHasTheFocusAndArrowsMoveIt() {
        var view = makePanel();
        var list = findChild(view, "entryRows");
        var row = focusedRow(view);
        verify(row !== null, "a row holds the focus");
        compare(row.port, 5173);
        keyClick(Qt.Key_Down);
        compare(focusedRow(view).port, 8000);
        keyClick(Qt.Key_End);
        compare(focusedRow(view).port, 3000);
        keyClick(Qt.Key_Up);
        compare(focusedRow(view).port, 8000);
        keyClick(Qt.Key_Home);
        compare(focusedRow(view).port, 5173);
        keyClick(Qt.Key_PageDown);
        compare(focusedRow(view).port, 3000);
        compare(list.currentIndex, 2);
    }

    // The ring is drawn over the row it surrounds.
    function ringAround(view, row) {
        var ring = findChild(view, "focusRing");
        if (!ring.visible)
            return false;
        var at = ring.mapToItem(row, 0, 0);
        return at.x > 0 && at.y > 0 && at.y + ring.height < row.height + 0.5
            && at.x + ring.width < row.width;
    }

    function test_theRingFollowsTheKeyboardOnly() {
        var view = makePanel();
        var first = findChild(view, "portRow-5173");
        var second = findChild(view, "portRow-8000");
        var ring = findChild(view, "focusRing");
        verify(!ring.visible, "no ring before a key is pressed");
        keyClick(Qt.Key_Down);
        verify(ringAround(view, second), "the ring around the second row after Down");
        // A click on the first row makes it current, with no ring.
        mouseClick(first, 40, first.height / 2);
        tryCompare(findChild(view, "entryRows"), "currentIndex", 0);
        verify(!ring.visible, "no ring after a click");
        keyClick(Qt.Key_Down);
        keyClick(Qt.Key_Up);
        verify(ringAround(view, first), "the ring around the first row after a key");
        // The focus away from the list takes the ring along.
        keyClick(Qt.Key_Tab);
        verify(!ring.visible, "no ring while the header has the keyboard");
    }

    function test_tabMovesBetweenTheHeaderAndTheList() {
        var view = makePanel();
        var killAll = findChild(view, "killAllButton");
        var quit = findChild(view, "quitButton");
        var more = findChild(view, "moreButton");
        var list = findChild(view, "entryRows");
        verify(list.activeFocus);
        var order = [];
        for (var i = 0; i < 4; ++i) {
            keyClick(Qt.Key_Tab);
            order.push(killAll.keyboardFocused ? "killAll" : quit.keyboardFocused ? "quit"
                       : more.keyboardFocused ? "more" : list.activeFocus ? "list" : "other");
        }
        compare(order, ["killAll", "quit", "more", "list"]);
        keyClick(Qt.Key_Tab, Qt.ShiftModifier);
        compare(more.keyboardFocused, true, "Shift+Tab goes back");
        keyClick(Qt.Key_Tab, Qt.ShiftModifier);
        compare(quit.keyboardFocused, true);
    }

    function test_headerControlsAnswerSpaceAndEnter_data() {
        return [ { tag: "Space", key: Qt.Key_Space }, { tag: "Return", key: Qt.Key_Return },
                 { tag: "Enter", key: Qt.Key_Enter } ];
    }

    function test_headerControlsAnswerSpaceAndEnter(data) {
        var view = makePanel();
        // Quit is the second control after the list: Tab, Tab.
        keyClick(Qt.Key_Tab);
        keyClick(Qt.Key_Tab);
        verify(findChild(view, "quitButton").keyboardFocused);
        keyClick(data.key);
        tryCompare(platformDriver, "quitCalls", 1);
    }

    function test_theMoreMenuFromTheKeyboard() {
        var view = makePanel();
        var more = findChild(view, "moreButton");
        keyClick(Qt.Key_Tab, Qt.ShiftModifier);
        verify(more.keyboardFocused, "Shift+Tab from the list reaches the more button");
        keyClick(Qt.Key_Space);
        var popover = findChild(view, "versionPopover");
        tryCompare(popover, "opened", true);
        var toggle = findChild(view, "startAtLoginToggle");
        tryVerify(function() { return toggle.activeFocus; }, 1000, "the toggle has the keyboard");
        keyClick(Qt.Key_Escape);
        tryCompare(popover, "visible", false);
        tryVerify(function() { return more.keyboardFocused; }, 1000, "the button has it back");
        // Opened by the pointer, the popover leaves the keyboard where it was.
        keyClick(Qt.Key_Tab);
        verify(findChild(view, "entryRows").activeFocus);
        mouseClick(more);
        tryCompare(popover, "opened", true);
        verify(!toggle.activeFocus);
        verify(findChild(view, "entryRows").activeFocus);
    }

    // The popover's Show buttons are in the Tab order after its toggle,
    // each named for what it shows, with the ring; Space and Return show a
    // server again and leave the keyboard on the next button, then on the
    // toggle.
    function test_hiddenServersShowFromTheKeyboard() {
        verify(storeDriver.showEntries([
            { port: 6101, pid: 7601, projectName: "one", branch: "" },
            { port: 6102, pid: 7602, projectName: "two", branch: "" },
            { port: 6103, pid: 7603, projectName: "three", branch: "" },
        ]));
        var view = createTemporaryObject(contentComponent, testCase);
        var list = findChild(view, "entryRows");
        tryCompare(list, "count", 3);
        PortStore.hidePort(6102);
        PortStore.hidePort(6103);
        tryCompare(list, "count", 1);
        waitForRendering(view);
        var more = findChild(view, "moreButton");
        var popover = findChild(view, "versionPopover");
        var toggle = findChild(view, "startAtLoginToggle");
        var section = findChild(view, "hiddenServersSection");
        function show(port) {
            var item = findChild(section, "hiddenItem-port:" + port);
            return item ? findChild(item, "showButton") : null;
        }
        function focused() {
            return toggle.activeFocus ? "toggle" : show(6102) && show(6102).activeFocus ? "6102"
                 : show(6103) && show(6103).activeFocus ? "6103" : list.activeFocus ? "list"
                 : more.keyboardFocused ? "more" : "other";
        }
        keyClick(Qt.Key_Tab, Qt.ShiftModifier);
        keyClick(Qt.Key_Space);
        tryCompare(popover, "opened", true);
        tryVerify(function() { return toggle.activeFocus; }, 1000, "the toggle has the keyboard");
        compare(show(6102).Accessible.name, "Show Port 6102");
        compare(show(6103).Accessible.name, "Show Port 6103");
        var order = [];
        var keys = [[Qt.Key_Tab, 0], [Qt.Key_Tab, 0], [Qt.Key_Tab, Qt.ShiftModifier],
                    [Qt.Key_Tab, Qt.ShiftModifier], [Qt.Key_Tab, Qt.ShiftModifier],
                    [Qt.Key_Tab, 0], [Qt.Key_Tab, 0], [Qt.Key_Tab, 0], [Qt.Key_Tab, 0]];
        for (var i = 0; i < keys.length; ++i) {
            keyClick(keys[i][0], keys[i][1]);
            order.push(focused());
        }
        compare(order, ["6102", "6103", "6102", "toggle", "more", "toggle", "6102", "6103",
                        "list"]);
        verify(popover.opened, "the popover stays open as the keyboard leaves it");
        // Back into it from the more button, which shows the ring on Show.
        keyClick(Qt.Key_Tab, Qt.ShiftModifier);
        keyClick(Qt.Key_Tab);
        keyClick(Qt.Key_Tab);
        compare(focused(), "6102");
        verify(show(6102).visualFocus, "the ring on the focused Show button");
        verify(!show(6103).visualFocus);
        keyClick(Qt.Key_Space);
        tryCompare(list, "count", 2);
        tryVerify(function() { return focused() === "6103"; }, 1000,
                  "the next Show button has the keyboard");
        keyClick(Qt.Key_Return);
        tryCompare(list, "count", 3);
        tryVerify(function() { return focused() === "toggle"; }, 1000,
                  "the toggle has the keyboard once nothing is hidden");
        keyClick(Qt.Key_Escape);
        tryCompare(popover, "visible", false);
        tryVerify(function() { return more.keyboardFocused; }, 1000, "the button has it back");
    }

    function test_rowKeys() {
        var view = makePanel();
        keyClick(Qt.Key_Down);
        keyClick(Qt.Key_Return);
        compare(platformDriver.openedUrls, ["http://localhost:8000"]);
        keyClick(Qt.Key_Enter, Qt.KeypadModifier);
        compare(platformDriver.openedUrls, ["http://localhost:8000", "http://localhost:8000"]);
        keyClick(Qt.Key_C, Qt.ControlModifier);
        compare(platformDriver.clipboardText(), "http://localhost:8000");
        compare(findChild(view, "portRow-8000").feedbackShown, true, "Copied shows");
        keyClick(Qt.Key_C, Qt.ControlModifier | Qt.ShiftModifier);
        compare(platformDriver.clipboardText(), "8000");
        compare(findChild(view, "searchField").visible, false, "copying types nothing");
    }

    function test_deleteKillsTheFocusedRowOnly() {
        // Ports of their own: the store keeps a port it has just signalled
        // out of the list for a while, past this test's end.
        verify(storeDriver.showEntries([
            { port: 3101, pid: 4101, projectName: "one", branch: "" },
            { port: 3102, pid: 4102, projectName: "two", branch: "" },
            { port: 3103, pid: 4103, projectName: "three", branch: "" },
        ]));
        var view = createTemporaryObject(contentComponent, testCase);
        tryCompare(findChild(view, "entryRows"), "count", 3);
        waitForRendering(view);
        keyClick(Qt.Key_End);
        keyClick(Qt.Key_Delete);
        compare(storeDriver.signalsSent.length, 1);
        compare(storeDriver.signalsSent[0].pid, 4103);
        verify(findChild(view, "portRow-3103").slidOut);
        verify(!findChild(view, "portRow-3102").slidOut);
        // The row leaves the list a moment later; the focus goes to the row
        // that takes its place.
        var list = findChild(view, "entryRows");
        tryCompare(list, "count", 2);
        verify(focusedRow(view) !== null);
    }

    function test_menuKeyOpensTheRowMenu_data() {
        return [ { tag: "Menu", key: Qt.Key_Menu, modifiers: Qt.NoModifier },
                 { tag: "Shift+F10", key: Qt.Key_F10, modifiers: Qt.ShiftModifier } ];
    }

    function test_menuKeyOpensTheRowMenu(data) {
        var view = makePanel();
        keyClick(Qt.Key_Down);
        var row = findChild(view, "portRow-8000");
        keyClick(data.key, data.modifiers);
        tryVerify(function() { return platformDriver.openMenuItems().length > 0; });
        verify(platformDriver.openMenuItems().indexOf("Copy Port") >= 0);
        // Below the row's name, inside the row.
        var at = platformDriver.openMenuPosition();
        var top = row.mapToGlobal(0, 0);
        verify(at.y > top.y && at.y <= top.y + row.height, "the menu opens at the row");
        verify(platformDriver.pressMenuKey(Qt.Key_Down));
        verify(platformDriver.pressMenuKey(Qt.Key_Down));
        compare(platformDriver.activeMenuItem(), "Copy Port");
        verify(platformDriver.pressMenuKey(Qt.Key_Return));
        tryVerify(function() { return platformDriver.openMenuItems().length === 0; });
        compare(platformDriver.clipboardText(), "8000");
        // Escape closes the menu and nothing else: the row keeps the focus.
        tryVerify(function() { return row.activeFocus; }, 2000, "the row has the focus back");
        keyClick(data.key, data.modifiers);
        tryVerify(function() { return platformDriver.openMenuItems().length > 0; });
        verify(platformDriver.pressMenuKey(Qt.Key_Escape));
        tryVerify(function() { return platformDriver.openMenuItems().length === 0; });
        compare(findChild(view, "entryRows").currentIndex, 1);
        tryVerify(function() { return row.activeFocus; }, 2000, "the row keeps the focus");
    }

    function test_typingFilters_data() {
        return [
            { tag: "project", text: "store", ports: [5173] },
            { tag: "framework, any case", text: "vITE", ports: [5173] },
            { tag: "branch", text: "login", ports: [8000] },
            { tag: "port", text: "30", ports: [3000] },
            { tag: "several", text: "o", ports: [5173, 8000, 3000] },
            { tag: "none", text: "zzz", ports: [] },
        ];
    }

    function test_typingFilters(data) {
        var view = makePanel();
        var list = findChild(view, "entryRows");
        var field = findChild(view, "searchField");
        verify(!field.visible);
        keyClick(Qt.Key_End);
        for (var i = 0; i < data.text.length; ++i)
            keyClick(data.text.charAt(i));
        verify(field.visible, "the field shows while there is text");
        compare(findChild(view, "searchText").text, data.text);
        tryVerify(function() {
            var shown = [];
            for (var j = 0; j < list.count; ++j) {
                var row = list.itemAtIndex(j);
                if (row)
                    shown.push(row.port);
            }
            return JSON.stringify(shown) === JSON.stringify(data.ports);
        }, 2000, "the list narrows to " + JSON.stringify(data.ports));
        tryCompare(findChild(view, "noMatchText"), "visible", data.ports.length === 0);
        if (data.ports.length > 0)
            tryVerify(function() { return focusedRow(view) && focusedRow(view).port === data.ports[0]; },
                      1000, "the first match holds the focus");
        // Every server is still listed: the filter is the panel's alone.
        compare(PortStore.entries.length, 3);
        // Backspace takes a letter off; Escape clears the text and leaves
        // the panel open (the key is used).
        keyClick(Qt.Key_Backspace);
        compare(findChild(view, "searchText").text, data.text.slice(0, -1));
        keyPress(Qt.Key_Escape);
        keyRelease(Qt.Key_Escape);
        verify(!field.visible);
        tryCompare(list, "count", 3);
    }

    function test_escapeIsLeftToThePanelWithoutText() {
        var view = makePanel();
        var list = findChild(view, "entryRows");
        // The panel window closes on an Escape nothing used.
        var catcher = Qt.createQmlObject("import QtQuick; Item { property bool seen: false; "
                                         + "Keys.onEscapePressed: seen = true }", testCase);
        view.parent = catcher;
        list.forceActiveFocus();
        keyClick(Qt.Key_Escape);
        verify(catcher.seen, "Escape went on past the list");
        catcher.destroy();
    }

    function test_accessibleNames() {
        var view = makePanel();
        var row = findChild(view, "portRow-5173");
        compare(row.Accessible.role, Accessible.ListItem);
        compare(row.Accessible.name, "storefront, Vite, port 5173, branch main, up 2 hours 5 minutes");
        compare(findChild(view, "portRow-3000").Accessible.name, "docs, port 3000");
        var kill = findChild(row, "killButton");
        compare(kill.Accessible.name, "Kill storefront on port 5173");
        compare(findChild(row, "openButton").Accessible.name,
                "Open storefront on port 5173 in the browser");
        compare(findChild(view, "killAllButton").accessibleName, "Kill all servers");
        compare(findChild(view, "quitButton").accessibleName, "Quit Berthline");
        compare(findChild(view, "moreButton").accessibleName, "More");
        compare(findChild(view, "entryRows").Accessible.description, "3 servers");
    }

    function test_spokenUptime_data() {
        return [
            { tag: "under a minute", text: "<1m", spoken: "less than a minute" },
            { tag: "one minute", text: "1m", spoken: "1 minute" },
            { tag: "hours", text: "2h 5m", spoken: "2 hours 5 minutes" },
            { tag: "one of each", text: "1d 1h", spoken: "1 day 1 hour" },
        ];
    }

    function test_spokenUptime(data) {
        var view = makePanel();
        compare(findChild(view, "portRow-5173").spokenUptime(data.text), data.spoken);
    }

    function test_noRowsGivesTheHeaderTheFocus() {
        verify(storeDriver.showEntries([]));
        var view = createTemporaryObject(contentComponent, testCase);
        tryCompare(view, "chosenState", "empty");
        var quit = findChild(view, "quitButton");
        tryVerify(function() {
            return quit.activeFocus || findChild(quit, "").activeFocus || quitHasFocus(quit);
        }, 1000, "the header's first control holds the focus");
        keyClick(Qt.Key_Space);
        tryCompare(platformDriver, "quitCalls", 1);
    }

    function quitHasFocus(quit) {
        var item = quit.Window.window ? quit.Window.window.activeFocusItem : null;
        for (; item; item = item.parent) {
            if (item === quit)
                return true;
        }
        return false;
    }
}
