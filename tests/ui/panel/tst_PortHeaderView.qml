import QtQuick
import QtTest
import Berthline.Panel
import Berthline.Platform

// The header: its controls with and without servers, "Kill all", quit, the
// version popover, and the tooltips of its controls.
// TestCase draws nothing itself; the scene holds what the tests create.
// As wide as the panel's window, which keeps the popover inside it.
Item {
    id: scene
    width: 340
    height: 300

    Rectangle {
        id: elsewhere
        x: 0
        y: 200
        width: 340
        height: 100
        color: "transparent"
    }

    TestCase {
        id: testCase
        name: "PortHeaderView"
        when: windowShown

        Component {
            id: headerComponent
            PortHeaderView {
                width: 340
            }
        }

        function makeHeader() {
            var header = createTemporaryObject(headerComponent, scene);
            verify(header !== null);
            waitForRendering(header);
            return header;
        }

        function cleanup() {
            mouseMove(elsewhere, 5, 5);
            platformDriver.reset();
            verify(storeDriver.reset());
        }

        function shownControls(header) {
            var row = findChild(header, "headerControls");
            var names = [];
            var children = Array.prototype.slice.call(row.children).sort(function(a, b) { return a.x - b.x; });
            for (var i = 0; i < children.length; ++i) {
                var child = children[i];
                if (!child.visible || child.width === 0)
                    continue;
                names.push(child.item ? child.item.objectName : child.objectName);
            }
            return names;
        }

        function test_controlsWithAndWithoutEntries() {
            var header = makeHeader();
            compare(shownControls(header), ["quitButton", "moreButton"]);
            verify(storeDriver.showEntries([{ port: 3000, pid: 7000, projectName: "web", branch: "" }]));
            tryCompare(header, "hasEntries", true);
            waitForRendering(header);
            compare(shownControls(header), ["killAllButton", "quitButton", "moreButton"]);
            verify(storeDriver.showEntries([]));
            tryCompare(header, "hasEntries", false);
            compare(shownControls(header), ["quitButton", "moreButton"]);
        }

        function test_killAllSignalsEveryServerAtOnceAndGoes() {
            verify(storeDriver.showEntries([
                { port: 3000, pid: 7000, projectName: "web", branch: "" },
                { port: 3001, pid: 7000, projectName: "web", branch: "" },
                { port: 8080, pid: 4242, projectName: "shop", branch: "" },
            ]));
            var header = makeHeader();
            var killAll = findChild(header, "killAllButton");
            verify(killAll !== null);
            mouseClick(killAll);
            compare(storeDriver.signalsSent, [{ pid: 7000, signal: 15 }, { pid: 7000, signal: 15 },
                                              { pid: 4242, signal: 15 }]);
            compare(PortStore.entries.length, 0);
            tryCompare(header, "hasEntries", false);
            compare(shownControls(header), ["quitButton", "moreButton"]);
        }

        function test_quitAsksTheApplicationToQuit() {
            var header = makeHeader();
            mouseClick(findChild(header, "quitButton"));
            compare(platformDriver.quitCalls, 1);
        }

        function test_versionPopover_data() {
            return [
                { tag: "with a version", version: "1.4.2", text: "Berthline 1.4.2" },
                { tag: "without one", version: "", text: "Berthline \u2013" },
            ];
        }

        function test_versionPopover(data) {
            platformDriver.setApplicationVersion(data.version);
            var header = makeHeader();
            var more = findChild(header, "moreButton");
            var popover = findChild(header, "versionPopover");
            verify(!popover.opened);
            mouseClick(more);
            verify(header.showMenu);
            tryCompare(popover, "opened", true);
            compare(findChild(popover.contentItem.parent, "versionText").text, data.text);
            // Below the button.
            var popoverTop = popover.background.mapToItem(header, 0, 0).y;
            var buttonBottom = more.mapToItem(header, 0, more.height).y;
            verify(popoverTop >= buttonBottom - 1, popoverTop + " vs " + buttonBottom);
            // Sized to its text and kept inside the panel, though the button
            // sits at the panel's right edge.
            var popoverLeft = popover.background.mapToItem(header, 0, 0).x;
            verify(popover.background.width > findChild(popover.contentItem.parent,
                                                        "versionText").implicitWidth);
            verify(popoverLeft >= 0 && popoverLeft + popover.background.width <= header.width,
                   popoverLeft + " + " + popover.background.width);
            // A second press closes it.
            mouseClick(more);
            verify(!header.showMenu);
            tryCompare(popover, "visible", false);
        }

        function test_versionPopoverClosesOnAClickOutside() {
            var header = makeHeader();
            var more = findChild(header, "moreButton");
            var popover = findChild(header, "versionPopover");
            mouseClick(more);
            tryCompare(popover, "opened", true);
            mouseClick(elsewhere, 50, 50);
            tryCompare(popover, "visible", false);
            verify(!header.showMenu);
            // And opens again on the next press.
            mouseClick(more);
            tryCompare(popover, "opened", true);
        }

        function openPopover(header) {
            var popover = findChild(header, "versionPopover");
            mouseClick(findChild(header, "moreButton"));
            tryCompare(popover, "opened", true);
            return popover;
        }

        function closePopover(header, popover) {
            mouseClick(findChild(header, "moreButton"));
            tryCompare(popover, "visible", false);
        }

        // The toggle under the version writes and removes the autostart
        // entry, and shows the file as it is each time the popover opens.
        function test_startAtLoginToggle() {
            var entry = StartAtLogin.entryPath;
            platformDriver.removeFile(entry);
            var header = makeHeader();
            var popover = openPopover(header);
            var toggle = findChild(popover.contentItem, "startAtLoginToggle");
            var checkmark = findChild(toggle, "startAtLoginCheckmark");
            verify(toggle !== null && checkmark !== null);
            compare(toggle.text, "Start at Login");
            verify(toggle.enabled);
            verify(!toggle.checked);
            verify(!checkmark.visible);
            // Under the version, inside the popover.
            var version = findChild(popover.contentItem, "versionText");
            verify(toggle.mapToItem(header, 0, 0).y >= version.mapToItem(header, 0, version.height).y);

            mouseClick(toggle);
            verify(toggle.checked);
            verify(checkmark.visible);
            var written = platformDriver.readFile(entry);
            verify(written.indexOf("\nExec=\"" + platformDriver.applicationFilePath() + "\"\n") >= 0,
                   written);
            verify(popover.opened, "the popover stays open");

            // Switched off elsewhere: the next opening shows it.
            closePopover(header, popover);
            verify(platformDriver.writeFile(entry, written.replace("X-GNOME-Autostart-enabled=true",
                                                                   "X-GNOME-Autostart-enabled=false")));
            popover = openPopover(header);
            verify(!toggle.checked);
            mouseClick(toggle);
            verify(toggle.checked);
            compare(platformDriver.readFile(entry), written);

            mouseClick(toggle);
            verify(!toggle.checked);
            compare(platformDriver.readFile(entry), "");

            // Someone else's file stands there: shown off and not changeable.
            closePopover(header, popover);
            var foreign = "[Desktop Entry]\nType=Application\nExec=/usr/bin/true\n";
            verify(platformDriver.writeFile(entry, foreign));
            popover = openPopover(header);
            verify(!toggle.checked);
            verify(!toggle.enabled);
            mouseClick(toggle);
            compare(platformDriver.readFile(entry), foreign);
            verify(platformDriver.removeFile(entry));
        }

        function centreOnScreen(item) {
            return item.mapToGlobal(item.width / 2, item.height);
        }

        function verifyTooltipUnder(item, text) {
            tryVerify(function() { return platformDriver.tooltipShown(); });
            compare(platformDriver.tooltipText(), text);
            var rect = platformDriver.tooltipRect();
            var bottomCentre = centreOnScreen(item);
            fuzzyCompare(rect.x + rect.width / 2, bottomCentre.x, 1);
            fuzzyCompare(rect.y, bottomCentre.y + 4, 1);
        }

        // Ports signalled by an earlier test stay hidden for a while, so this
        // one lists a port of its own.
        // The popover lists what is hidden, each with Show, under the toggle;
        // nothing of it while nothing is hidden.
        function test_hiddenServersAreListedWithShow() {
            verify(storeDriver.showEntries([
                { port: 4001, pid: 7500, projectName: "web", branch: "" },
                { port: 5432, pid: 7100, projectName: "db", branch: "" },
                { port: 8081, pid: 4343, projectName: "shop", branch: "" },
            ]));
            var header = makeHeader();
            var popover = openPopover(header);
            var section = findChild(popover.contentItem, "hiddenServersSection");
            verify(section !== null);
            verify(!section.visible);
            closePopover(header, popover);

            PortStore.hidePort(5432);
            PortStore.hideProjectOf("8081-4343");
            compare(PortStore.entries.length, 1);
            popover = openPopover(header);
            verify(section.visible);
            var toggle = findChild(popover.contentItem, "startAtLoginToggle");
            tryVerify(function() {
                return section.mapToItem(popover.contentItem, 0, 0).y
                       >= toggle.mapToItem(popover.contentItem, 0, toggle.height).y;
            });
            compare(findChild(section, "hiddenHeading").text, "Hidden");
            var port = findChild(section, "hiddenItem-port:5432");
            var shop = findChild(section, "hiddenItem-project:shop");
            verify(port !== null && shop !== null);
            compare(findChild(port, "hiddenLabel").text, "Port 5432");
            compare(findChild(shop, "hiddenLabel").text, "shop");
            verify(shop.y > port.y, "in the order hidden");

            mouseClick(findChild(shop, "showButton"));
            compare(PortStore.entries.map(function(e) { return e.port; }), [4001, 8081]);
            verify(popover.opened, "the popover stays open");
            tryVerify(function() { return findChild(section, "hiddenItem-project:shop") === null; });
            mouseClick(findChild(findChild(section, "hiddenItem-port:5432"), "showButton"));
            compare(PortStore.entries.length, 3);
            tryCompare(section, "visible", false);
            compare(storeDriver.signalsSent.length, 0);
            closePopover(header, popover);
        }

        function test_killAllSparesTheHiddenServer() {
            // Ports no other test here stops: a stopped port stays out of
            // the list for a few seconds.
            verify(storeDriver.showEntries([
                { port: 4000, pid: 7300, projectName: "web", branch: "" },
                { port: 5433, pid: 7400, projectName: "db", branch: "" },
            ]));
            PortStore.hidePort(5433);
            compare(PortStore.entries.length, 1);
            var header = makeHeader();
            mouseClick(findChild(header, "killAllButton"));
            compare(storeDriver.signalsSent, [{ pid: 7300, signal: 15 }]);
            PortStore.unhide("port:5433");
            compare(PortStore.entries.map(function(e) { return e.port; }), [5433]);
        }

        function test_tooltips() {
            verify(storeDriver.showEntries([{ port: 5000, pid: 7000, projectName: "web", branch: "" }]));
            var header = makeHeader();
            var killAll = findChild(header, "killAllButton");
            var quit = findChild(header, "quitButton");
            var more = findChild(header, "moreButton");

            mouseMove(quit, quit.width / 2, quit.height / 2);
            verifyTooltipUnder(quit, "Quit Berthline");
            // Wider than its control, centred on it all the same.
            verify(platformDriver.tooltipRect().width > quit.width);

            // Straight onto the neighbour: its text at its place.
            mouseMove(more, more.width / 2, more.height / 2);
            verifyTooltipUnder(more, "Settings");

            // "Kill all" has none, and hides the one shown a moment before.
            mouseMove(killAll, killAll.width / 2, killAll.height / 2);
            tryVerify(function() { return !platformDriver.tooltipShown(); });

            mouseMove(quit, quit.width / 2, quit.height / 2);
            verifyTooltipUnder(quit, "Quit Berthline");
            mouseMove(elsewhere, 5, 5);
            tryVerify(function() { return !platformDriver.tooltipShown(); });
        }

        function test_tooltipHidesWhileThePopoverIsOpen() {
            var header = makeHeader();
            var more = findChild(header, "moreButton");
            mouseMove(more, more.width / 2, more.height / 2);
            verifyTooltipUnder(more, "Settings");
            mouseClick(more);
            verify(header.showMenu);
            // Still under the pointer, and no tooltip.
            tryVerify(function() { return header.menuHovered; });
            tryVerify(function() { return !platformDriver.tooltipShown(); });
            mouseClick(more);
            verify(!header.showMenu);
            verifyTooltipUnder(more, "Settings");
        }

        function test_tooltipHidesWhenTheHeaderGoes() {
            var header = makeHeader();
            var quit = findChild(header, "quitButton");
            mouseMove(quit, quit.width / 2, quit.height / 2);
            verifyTooltipUnder(quit, "Quit Berthline");
            header.destroy();
            tryVerify(function() { return !platformDriver.tooltipShown(); });
        }
    }
}
