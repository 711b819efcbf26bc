import QtQuick
import QtTest
import Berthline.Panel

// A listed server's row: its uptime text, its second line, the hover-revealed
// buttons, the context menu, the stop sequence, names drawn as plain text and
// the brief confirmations in place of the second line.
// TestCase draws nothing itself; the scene holds what the tests create.
Item {
    id: scene
    width: 400
    height: 600

    TestCase {
        id: testCase
        name: "PortRow"
        when: windowShown

        Component {
            id: rowComponent
            PortRow {
                width: 340
            }
        }

        Component {
            id: panelComponent
            PortListView {}
        }

        // A text drawn as it would be with markup, to show that the row's
        // texts would differ if they were read as markup.
        Component {
            id: styledComponent
            Text {
                textFormat: Text.StyledText
                font: Theme.bodyMediumFont
            }
        }
        Component {
            id: plainComponent
            Text {
                textFormat: Text.PlainText
                font: Theme.bodyMediumFont
            }
        }

        function rowProperties(overrides) {
            var properties = { entryId: "8080-4242", port: 8080, pid: 4242, projectName: "shop",
                               branch: "main", startTime: new Date(Date.now() - 3725 * 1000),
                               url: "http://localhost:8080", framework: "", commandLine: "",
                               container: "", killRefusal: "",
                               index: 0, showTopDivider: false };
            for (var key in overrides)
                properties[key] = overrides[key];
            return properties;
        }

        function makeRow(overrides) {
            var row = createTemporaryObject(rowComponent, scene, rowProperties(overrides));
            verify(row !== null);
            waitForRendering(row);
            return row;
        }

        function rowFor(view, port) {
            var found = null;
            tryVerify(function() {
                found = findChild(view, "portRow-" + port);
                return found !== null;
            });
            return found;
        }

        function cleanup() {
            platformDriver.pressMenuKey(Qt.Key_Escape);
            platformDriver.reset();
            verify(storeDriver.reset());
        }

        function test_uptimeText_data() {
            return [
                { tag: "59.9 s", ms: 59900, text: "<1m" },
                { tag: "60 s", ms: 60000, text: "1m" },
                { tag: "3599 s", ms: 3599000, text: "59m" },
                { tag: "3600 s", ms: 3600000, text: "1h 0m" },
                { tag: "3725 s", ms: 3725000, text: "1h 2m" },
                { tag: "86399 s", ms: 86399000, text: "23h 59m" },
                { tag: "1 d", ms: 86400000, text: "1d 0h" },
                { tag: "1 d 1 h 1 min", ms: (86400 + 3600 + 60) * 1000, text: "1d 1h" },
                { tag: "10 s in the future", ms: -10000, text: "<1m" },
            ];
        }

        function test_uptimeText(data) {
            var row = makeRow({});
            var now = new Date();
            compare(row.uptimeText(new Date(now.getTime() - data.ms), now), data.text);
            // The row draws the same text for that start time.
            var drawn = makeRow({ startTime: new Date(Date.now() - data.ms) });
            compare(findChild(drawn, "uptimeText").text, data.text);
            verify(findChild(drawn, "uptimeText").visible);
        }

        function test_secondLineWithoutBranchOrStartTime() {
            var full = makeRow({});
            var branchGroup = findChild(full, "branchGroup");
            var portText = findChild(full, "portText");
            verify(branchGroup.visible);
            compare(findChild(full, "branchText").text, "main");
            verify(portText.x > branchGroup.width);
            compare(portText.text, ":8080");

            var bare = makeRow({ branch: "", startTime: undefined });
            verify(!findChild(bare, "branchGroup").visible);
            compare(findChild(bare, "portText").x, 0);
            compare(findChild(bare, "portText").text, ":8080");
            verify(!findChild(bare, "uptimeText").visible);

            var invalidDate = makeRow({ startTime: new Date(NaN) });
            verify(!findChild(invalidDate, "uptimeText").visible);
        }

        function test_frameworkFollowsTheNameInTheCaptionStyle() {
            var row = makeRow({ projectName: "storefront", framework: "Vite" });
            var name = findChild(row, "projectName");
            var framework = findChild(row, "frameworkText");
            verify(framework.visible);
            compare(name.text + " " + framework.text, "storefront \u00b7 Vite");
            verify(framework.x >= name.x + name.width);
            verify(framework.font.pointSize < name.font.pointSize,
                   framework.font.pointSize + " against " + name.font.pointSize);
            verify(Math.abs((framework.y + framework.baselineOffset)
                            - (name.y + name.baselineOffset)) < 1, "on the name's baseline");
            compare(framework.color, findChild(row, "branchText").color); // the secondary colour

            // A long name gives way; the framework stays whole, clear of the buttons.
            var longRow = makeRow({ projectName: "a-very-long-project-name-that-cannot-fit-in-one-row",
                                 framework: "webpack-dev-server" });
            var longName = findChild(longRow, "projectName");
            var longFramework = findChild(longRow, "frameworkText");
            verify(longName.truncated);
            verify(!longFramework.truncated);
            compare(longFramework.width, longFramework.implicitWidth);
            verify(longFramework.x >= longName.x + longName.width);
            verify(longFramework.x + longFramework.width <= longRow.width);
            mouseMove(longRow, 10, 10);
            tryCompare(findChild(longRow, "rowActions"), "opacity", 1);
            verify(longFramework.x + longFramework.width <= findChild(longRow, "rowActions").x);
            mouseMove(scene, 390, 590);

            var unknown = makeRow({ framework: "" });
            verify(!findChild(unknown, "frameworkText").visible);
            verify(!findChild(unknown, "projectName").truncated);
        }

        function test_aContainersServiceFollowsTheName_data() {
            return [
                { tag: "service", framework: "", caption: "\u00b7 web \u00b7 container" },
                { tag: "with a framework", framework: "Vite",
                  caption: "\u00b7 Vite \u00b7 web \u00b7 container" },
            ];
        }

        function test_aContainersServiceFollowsTheName(data) {
            var row = makeRow({ projectName: "boxshop", framework: data.framework,
                                container: "web" });
            var caption = findChild(row, "frameworkText");
            verify(caption.visible);
            compare(caption.text, data.caption);
        }

        function test_aRefusedKillSignalsNothingAndSaysWhy() {
            verify(storeDriver.showEntries([{ port: 8093, pid: 4243, projectName: "Docker",
                                              branch: "", engineHeld: true }]));
            var view = createTemporaryObject(panelComponent, scene);
            var row = rowFor(view, 8093);
            compare(row.killRefusal, "Held by a container engine whose API is not reachable");
            var button = findChild(row, "killButton");
            mouseMove(row, 10, 10);
            tryCompare(findChild(row, "rowActions"), "opacity", 1);
            verify(button.opacity < 1, "drawn as refused");
            mouseClick(button);
            wait(300);
            compare(storeDriver.signalsSent.length, 0);
            verify(!row.slidOut);
            compare(findChild(row, "rowFeedback").text, row.killRefusal);
            compare(PortStore.entries.length, 1);
        }

        function test_theNamesTooltipShowsTheCommandLine() {
            var command = "node /home/ana/src/storefront/node_modules/.bin/vite --port 5173";
            var row = makeRow({ projectName: "storefront", framework: "Vite",
                                commandLine: command });
            var name = findChild(row, "projectName");
            mouseMove(scene, 390, 590);
            mouseMove(name, 5, name.height / 2);
            verify(!platformDriver.tooltipShown(), "not at once");
            tryVerify(function() { return platformDriver.tooltipShown(); }, 3000);
            // The full name heads it, the command line below.
            compare(platformDriver.tooltipText(), "storefront\n" + command);
            mouseMove(scene, 390, 590);
            tryVerify(function() { return !platformDriver.tooltipShown(); });

            // Without a command line and with the whole name in view there
            // is no tooltip.
            var bare = makeRow({ commandLine: "" });
            var bareName = findChild(bare, "projectName");
            mouseMove(bareName, 5, bareName.height / 2);
            wait(Theme.rowCommandTooltipDelay + 200);
            verify(!platformDriver.tooltipShown());
            mouseMove(scene, 390, 590);
        }

        function test_longCommandLinesAreCutInTheMiddle() {
            var row = makeRow({});
            var start = "/home/ana/src/billing-api/.venv/bin/python3";
            var end = "uvicorn main:app --port 8000";
            var longCommand = start + " " + "x".repeat(400) + " " + end;
            var cut = row.shortCommand(longCommand, 90);
            compare(cut.length, 90);
            verify(cut.startsWith(start), cut);
            verify(cut.endsWith(end), cut);
            verify(cut.indexOf("\u2026") > 0);
            compare(row.shortCommand("python3 -m\thttp.server\n", 90), "python3 -m http.server ");
            compare(row.shortCommand("short", 90), "short");
        }

        function test_theMenuIsHeadedByTheCommandLine() {
            var row = makeRow({ commandLine: "python3 manage.py runserver & more" });
            mouseClick(row, 20, 10, Qt.RightButton);
            tryVerify(function() { return platformDriver.openMenuItems().length > 0; });
            compare(platformDriver.openMenuItems(),
                    ["python3 manage.py runserver && more", "", "Copy URL", "Copy Port", "",
                     "Open in Browser", "", "Hide shop", "Hide Port 8080", "", "Kill Server"]);
            // The heading cannot be chosen: the first arrow lands on Copy URL.
            verify(platformDriver.pressMenuKey(Qt.Key_Down));
            compare(platformDriver.activeMenuItem(), "Copy URL");
            verify(platformDriver.pressMenuKey(Qt.Key_Return));
            tryVerify(function() { return platformDriver.openMenuItems().length === 0; });
            compare(platformDriver.clipboardText(), "http://localhost:8080");
        }

        // A long name takes the line's whole free width, the place of the
        // hidden buttons included, and gives that place up only while the
        // buttons show; a name that fits never moves.
        function test_longNamesUseTheFreeWidth() {
            var longName = "enterprise-customer-analytics-dashboard1-and-then-some-more-words";
            var row = makeRow({ projectName: longName, framework: "Vite",
                                branch: "feature/an-extremely-long-branch-name-that-must-be-cut" });
            var name = findChild(row, "projectName");
            var framework = findChild(row, "frameworkText");
            var actions = findChild(row, "rowActions");
            mouseMove(scene, 390, 590);
            verify(name.truncated);
            // Out to the row's padding, past where the buttons will be.
            var lineEnd = row.width - Theme.rowHorizontalPadding;
            verify(framework.x + framework.width > actions.x + 1,
                   (framework.x + framework.width) + " against " + actions.x);
            verify(lineEnd - (framework.x + framework.width) <= name.font.pixelSize * 1.5,
                   "little left over: " + (lineEnd - framework.x - framework.width));
            verify(framework.x + framework.width <= lineEnd + 0.5);
            var restingWidth = name.width;

            mouseMove(row, 10, 10);
            tryCompare(actions, "opacity", 1);
            verify(name.width < restingWidth);
            verify(framework.x + framework.width <= actions.x);

            verify(findChild(row, "branchText").truncated);
            var uptime = findChild(row, "uptimeText");
            var branchGroup = findChild(row, "branchGroup");
            var portText = findChild(row, "portText");
            verify(portText.x + portText.width <= uptime.x);
            verify(branchGroup.width < portText.x);

            // Resting on the cut name shows it whole, even without a
            // command line.
            mouseMove(name, 5, name.height / 2);
            tryVerify(function() { return platformDriver.tooltipShown(); }, 3000);
            compare(platformDriver.tooltipText(), longName);
            mouseMove(scene, 390, 590);
            tryVerify(function() { return !platformDriver.tooltipShown(); });

            var fits = makeRow({ projectName: "shop", framework: "Vite" });
            var shortName = findChild(fits, "projectName");
            var before = shortName.width;
            mouseMove(fits, 10, 10);
            tryCompare(findChild(fits, "rowActions"), "opacity", 1);
            compare(shortName.width, before);
            verify(!shortName.truncated);
            mouseMove(scene, 390, 590);
        }

        // Names a folder or a cloned repository may have: each is drawn as
        // the characters it is, as wide as those characters in plain text,
        // never formatted, linked or replaced by an image.
        function test_markupInNamesIsDrawnAsText_data() {
            return [
                { tag: "bold and italic", name: "<b>bold<i>ital", branch: "<b><u>feat" },
                { tag: "link", name: "<a href=\"http://x\">LINK</a>", branch: "<a href=x>b</a>" },
                { tag: "font size", name: "<font size=7>BIG", branch: "<font size=7>BIG" },
                { tag: "image", name: "<img src=x width=300 height=300>",
                  branch: "<img src=x width=300 height=300>" },
            ];
        }
        function test_markupInNamesIsDrawnAsText(data) {
            var row = makeRow({ projectName: data.name, branch: data.branch, framework: "<i>V",
                                commandLine: "node <b>server</b>" });
            var name = findChild(row, "projectName");
            compare(name.textFormat, Text.PlainText);
            compare(findChild(row, "branchText").textFormat, Text.PlainText);
            compare(findChild(row, "frameworkText").textFormat, Text.PlainText);
            var plain = createTemporaryObject(plainComponent, scene, { text: data.name });
            var styled = createTemporaryObject(styledComponent, scene, { text: data.name });
            // The check can tell: read as markup, the name would draw otherwise.
            verify(styled.implicitWidth !== plain.implicitWidth
                   || styled.implicitHeight !== plain.implicitHeight, data.tag);
            compare(name.implicitWidth, plain.implicitWidth);
            compare(name.implicitHeight, plain.implicitHeight);
            // As high as a row with an ordinary name: no 300-pixel image.
            compare(row.height, makeRow({ y: 200 }).height);

            mouseMove(name, 5, name.height / 2);
            tryVerify(function() { return platformDriver.tooltipShown(); }, 3000);
            compare(platformDriver.tooltipText(), data.name + "\nnode <b>server</b>");
            verify(platformDriver.tooltipRect().height < 4 * plain.implicitHeight,
                   "tooltip height " + platformDriver.tooltipRect().height);
            mouseMove(scene, 390, 590);
            tryVerify(function() { return !platformDriver.tooltipShown(); });
        }

        // Through the store and its model: a right-to-left override cannot
        // turn "evil" around; it shows as an escape.
        function test_invisibleFormattingShowsAsAnEscape() {
            verify(storeDriver.showEntries([{ port: 3000, pid: 7000,
                                              projectName: "\u202Eevil\u200B",
                                              branch: "ma\u2066in", startTime: new Date() }]));
            var view = createTemporaryObject(panelComponent, scene);
            var row = rowFor(view, 3000);
            compare(findChild(row, "projectName").text, "\\u202Eevil\\u200B");
            compare(findChild(row, "branchText").text, "ma\\u2066in");
        }

        function feedbackOf(row) {
            return findChild(row, "rowFeedback");
        }

        function test_copyIsConfirmedInTheRowForAMoment() {
            var row = makeRow({});
            var feedback = feedbackOf(row);
            var port = findChild(row, "portText");
            compare(feedback.opacity, 0);
            compare(port.opacity, 1);
            chooseFromMenu(row, 1, "Copy URL");
            compare(platformDriver.clipboardText(), "http://localhost:8080");
            compare(feedback.text, "Copied");
            tryCompare(feedback, "opacity", 1);
            verify(feedback.visible);
            // It stands in for the second line, which fades out meanwhile.
            compare(port.opacity, 0);
            compare(feedback.color, findChild(row, "branchText").color);
            // Then it goes, and the line comes back.
            tryCompare(feedback, "opacity", 0, Theme.rowFeedbackDuration + 3000);
            compare(port.opacity, 1);
            verify(!feedback.visible);

            chooseFromMenu(row, 2, "Copy Port");
            compare(platformDriver.clipboardText(), "8080");
            tryCompare(feedback, "opacity", 1);
            compare(feedback.text, "Copied");
        }

        function test_aFailedOpenIsShownInTheRow() {
            var row = makeRow({ port: 5173, url: "http://localhost:5173" });
            var other = makeRow({ port: 5174, url: "http://localhost:5174", y: 200 });
            platformDriver.failOpens = true;
            chooseFromMenu(row, 3, "Open in Browser");
            compare(platformDriver.openedUrls, ["http://localhost:5173"]);
            var feedback = feedbackOf(row);
            tryCompare(feedback, "opacity", 1);
            compare(feedback.text, "Couldn't open a browser");
            compare(feedback.color, Theme.systemRed);
            // Only the row that asked says so.
            compare(feedbackOf(other).opacity, 0);
            tryCompare(feedback, "opacity", 0, Theme.rowFeedbackDuration + 3000);

            // An open that works says nothing.
            platformDriver.failOpens = false;
            chooseFromMenu(row, 3, "Open in Browser");
            wait(200);
            compare(feedback.opacity, 0);
        }

        function test_hoverRevealsTheActions() {
            var row = makeRow({});
            var actions = findChild(row, "rowActions");
            mouseMove(scene, 390, 590);
            compare(actions.opacity, 0);
            compare(actions.scale, 0.85);
            // Anywhere in the row, its empty middle included.
            mouseMove(row, row.width / 2, row.height - 2);
            tryCompare(actions, "opacity", 1);
            tryCompare(actions, "scale", 1);
            mouseMove(scene, 390, 590);
            tryCompare(actions, "opacity", 0);
            tryCompare(actions, "scale", 0.85);
        }

        // "Kill" and "Open" take no input until they have faded in: a press
        // that arrives with the pointer (one move straight onto the hidden
        // button, then the press, as a tap, a pen or a jumping pointer gives
        // it) does nothing. Once they show, the same click acts.
        function test_hiddenActionsTakeNoInput_data() {
            return [
                { tag: "Kill", button: "killButton", port: 8091 },
                { tag: "Open", button: "openButton", port: 8092 },
            ];
        }

        function test_hiddenActionsTakeNoInput(data) {
            verify(storeDriver.showEntries([{ port: data.port, pid: 4242, projectName: "shop",
                                              branch: "dev" }]));
            var view = createTemporaryObject(panelComponent, scene);
            var row = rowFor(view, data.port);
            var actions = findChild(row, "rowActions");
            var button = findChild(row, data.button);
            mouseMove(scene, 390, 590);
            tryCompare(actions, "opacity", 0);
            verify(!button.enabled);
            verify(!button.activeFocus);

            var spot = button.mapToItem(scene, button.width / 2, button.height / 2);
            mouseMove(scene, spot.x, spot.y);
            mousePress(scene, spot.x, spot.y);
            mouseRelease(scene, spot.x, spot.y);
            verify(row.isHovered, "the move reached the row");
            verify(actions.opacity < 0.5, "the press came before the fade-in: " + actions.opacity);
            wait(300);
            compare(storeDriver.signalsSent.length, 0);
            compare(platformDriver.openedUrls.length, 0);
            verify(!row.slidOut);
            compare(PortStore.entries.length, 1);

            // Shown now, under the pointer: a click on it acts.
            tryCompare(actions, "opacity", 1);
            verify(button.enabled);
            mouseClick(button);
            if (data.button === "killButton") {
                compare(storeDriver.signalsSent, [{ pid: 4242, signal: 15 }]);
                verify(row.slidOut);
            } else {
                compare(platformDriver.openedUrls, ["http://localhost:" + data.port]);
                compare(storeDriver.signalsSent.length, 0);
            }

            // Leaving the row takes their input away at once, before the
            // fade-out has run.
            if (data.button === "openButton") {
                mouseMove(scene, 390, 590);
                verify(!button.enabled);
            }
        }

        function test_uptimeIsWorkedOutAgainWhenThePanelShows() {
            verify(storeDriver.showEntries([{ port: 3000, pid: 7000, projectName: "web", branch: "",
                                              startTime: new Date(Date.now() - 59500) }]));
            var view = createTemporaryObject(panelComponent, scene);
            var uptime = findChild(rowFor(view, 3000), "uptimeText");
            compare(uptime.text, "<1m");
            wait(800);
            // Nothing advances it while the panel stays as it is.
            compare(uptime.text, "<1m");
            view.panelWillShow();
            compare(uptime.text, "1m");
        }

        function test_uptimeIsWorkedOutAgainWhenTheRecordChanges() {
            var row = makeRow({ startTime: new Date(Date.now() - 59500) });
            var uptime = findChild(row, "uptimeText");
            compare(uptime.text, "<1m");
            wait(800);
            compare(uptime.text, "<1m");
            row.branch = "release";
            compare(uptime.text, "1m");
        }

        function test_openButtonOpensTheAddress() {
            var row = makeRow({ port: 5173, url: "http://localhost:5173" });
            var open = findChild(row, "openButton");
            mouseMove(row, 10, 10);
            // It takes clicks once it has faded in.
            tryCompare(findChild(row, "rowActions"), "opacity", 1);
            mouseClick(open);
            compare(platformDriver.openedUrls, ["http://localhost:5173"]);
            compare(storeDriver.signalsSent.length, 0);
        }

        function openMenuOn(row) {
            mouseClick(row, 20, 10, Qt.RightButton);
            tryVerify(function() { return platformDriver.openMenuItems().length > 0; });
            compare(platformDriver.openMenuItems(),
                    ["Copy URL", "Copy Port", "", "Open in Browser", "",
                     "Hide " + row.projectName.replace(/&/g, "&&"), "Hide Port " + row.port, "", "Kill Server"]);
        }

        function chooseFromMenu(row, downPresses, expected) {
            openMenuOn(row);
            for (var i = 0; i < downPresses; ++i)
                verify(platformDriver.pressMenuKey(Qt.Key_Down));
            compare(platformDriver.activeMenuItem(), expected);
            verify(platformDriver.pressMenuKey(Qt.Key_Return));
            tryVerify(function() { return platformDriver.openMenuItems().length === 0; });
        }

        function test_copyPortReplacesTheClipboard() {
            var row = makeRow({});
            platformDriver.setClipboardText("something copied before\nover two lines");
            chooseFromMenu(row, 2, "Copy Port");
            compare(platformDriver.clipboardText(), "8080");
        }

        function test_copyUrlCopiesTheAddress() {
            var row = makeRow({});
            platformDriver.setClipboardText("old");
            chooseFromMenu(row, 1, "Copy URL");
            compare(platformDriver.clipboardText(), "http://localhost:8080");
        }

        function test_openInBrowserOpensTheAddress() {
            var row = makeRow({});
            // Arrows skip the separators.
            chooseFromMenu(row, 3, "Open in Browser");
            compare(platformDriver.openedUrls, ["http://localhost:8080"]);
        }

        // "Hide <project>" and "Hide Port <port>" take the servers out of the
        // store's list at once; the "…" menu shows them again.
        // Ports no other test stops: a stopped port stays out for a few seconds.
        function test_hideFromTheMenuLeavesTheServersOut() {
            verify(storeDriver.showEntries([
                { port: 8180, pid: 4343, projectName: "shop & co", branch: "main" },
                { port: 8181, pid: 4343, projectName: "shop & co", branch: "main" },
                { port: 9190, pid: 5252, projectName: "api", branch: "" },
            ]));
            var view = createTemporaryObject(panelComponent, scene);
            verify(view !== null);
            var row = rowFor(view, 8181);
            openMenuOn(row);
            // Shown as written: "&" marks no shortcut.
            compare(platformDriver.openMenuItems()[5], "Hide shop && co");
            for (var i = 0; i < 4; ++i)
                verify(platformDriver.pressMenuKey(Qt.Key_Down));
            compare(platformDriver.activeMenuItem(), "Hide shop && co");
            verify(platformDriver.pressMenuKey(Qt.Key_Return));
            tryVerify(function() { return platformDriver.openMenuItems().length === 0; });
            // Every server of the project goes, not only the row's own port.
            compare(PortStore.entries.map(function(e) { return e.port; }), [9190]);
            compare(PortStore.hiddenServers.map(function(h) { return h.key; }),
                    ["project:shop & co"]);
            tryVerify(function() { return findChild(view, "portRow-8180") === null; });

            chooseFromMenu(rowFor(view, 9190), 5, "Hide Port 9190");
            compare(PortStore.entries.length, 0);
            compare(PortStore.hiddenServers.map(function(h) { return h.label; }),
                    ["shop & co", "Port 9190"]);
            compare(storeDriver.signalsSent.length, 0, "hiding stops nothing");
        }

        function test_aLongNameIsCutInTheHideItem() {
            var name = "a-project-folder-with-a-name-far-longer-than-any-menu-should-be";
            var row = makeRow({ projectName: name });
            mouseClick(row, 20, 10, Qt.RightButton);
            tryVerify(function() { return platformDriver.openMenuItems().length > 0; });
            var item = platformDriver.openMenuItems()[5];
            compare(item, "Hide " + name.slice(0, 39) + "\u2026");
        }

        function test_escapeClosesTheMenuAndDoesNothing() {
            var row = makeRow({});
            platformDriver.setClipboardText("kept");
            openMenuOn(row);
            verify(platformDriver.pressMenuKey(Qt.Key_Down));
            verify(platformDriver.pressMenuKey(Qt.Key_Escape));
            tryVerify(function() { return platformDriver.openMenuItems().length === 0; });
            compare(platformDriver.clipboardText(), "kept");
            compare(platformDriver.openedUrls.length, 0);
            compare(storeDriver.signalsSent.length, 0);
        }

        function test_menuOpensInAWindowOfItsOwnBelowAOneRowPanel() {
            verify(storeDriver.showEntries([{ port: 9090, pid: 4242, projectName: "shop",
                                              branch: "main" }]));
            var view = createTemporaryObject(panelComponent, scene);
            var row = rowFor(view, 9090);
            openMenuOn(row);
            // Taller than the whole panel, and not cut by it.
            var menuTop = platformDriver.openMenuPosition().y;
            verify(menuTop >= 0);
            verify(view.height < 120);
        }

        // Kill, from the button or the menu: the signal at once, the slide-out,
        // and the record gone from the store about 0.3 s later, even when the
        // panel is gone by then.
        function test_killSequence_data() {
            return [
                // A port stays hidden for a while after its signal, so each
                // case stops a server of its own.
                { tag: "Kill button", port: 8081, viaMenu: false, closePanel: false },
                { tag: "Kill Server menu item", port: 8082, viaMenu: true, closePanel: false },
                { tag: "panel closed in between", port: 8083, viaMenu: false, closePanel: true },
            ];
        }

        function test_killSequence(data) {
            verify(storeDriver.showEntries([
                { port: 3000, pid: 7000, projectName: "web", branch: "main" },
                { port: data.port, pid: 4242, projectName: "shop", branch: "dev" },
            ]));
            var view = createTemporaryObject(panelComponent, scene);
            var row = rowFor(view, data.port);
            var content = findChild(row, "rowContent");
            var started = Date.now();
            if (data.viaMenu) {
                chooseFromMenu(row, 6, "Kill Server");
            } else {
                mouseMove(row, 10, 10);
                var kill = findChild(row, "killButton");
                tryCompare(findChild(row, "rowActions"), "opacity", 1);
                mouseClick(kill);
            }
            compare(storeDriver.signalsSent, [{ pid: 4242, signal: 15 }]);
            compare(PortStore.entries.length, 2);
            verify(row.slidOut);
            if (data.closePanel) {
                view.destroy();
            } else {
                // Halfway out: moving right, fading and blurred.
                wait(120);
                verify(content.x > 0 && content.x < 340, "x " + content.x);
                verify(content.opacity > 0 && content.opacity < 1, "opacity " + content.opacity);
                verify(content.blurRadius > 0 && content.blurRadius < 8, "blur " + content.blurRadius);
                verify(content.layer.enabled);
            }
            tryVerify(function() { return PortStore.entries.length === 1; }, 3000);
            var elapsed = Date.now() - started;
            verify(elapsed >= 250, "removed after " + elapsed + " ms");
            compare(PortStore.entries[0].port, 3000);
            // One signal, one removal.
            wait(400);
            compare(storeDriver.signalsSent.length, 1);
            compare(PortStore.entries.length, 1);
        }
    }
}
