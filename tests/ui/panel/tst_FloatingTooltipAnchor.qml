import QtQuick
import QtTest
import Berthline.Panel

// The one floating tooltip window and the anchors that drive it.
// TestCase draws nothing itself; the scene holds what the tests create.
Item {
    id: scene
    width: 400
    height: 300

    property int clicksBelow: 0

    // Whatever lies under the tooltip.
    MouseArea {
        anchors.fill: parent
        onClicked: scene.clicksBelow += 1
    }

    TestCase {
        id: testCase
        name: "FloatingTooltipAnchor"
        when: windowShown

        Component {
            id: anchorComponent
            FloatingTooltipAnchor {
                width: 24
                height: 20
            }
        }

        function cleanup() {
            platformDriver.reset();
            scene.clicksBelow = 0;
        }

        function makeAnchor(x, y, text, visible) {
            var anchor = createTemporaryObject(anchorComponent, scene,
                                               { x: x, y: y, text: text, isVisible: visible });
            verify(anchor !== null);
            return anchor;
        }

        function test_centredFourBelowTheAnchor() {
            var anchor = makeAnchor(100, 40, "A tooltip wider than its control", true);
            tryVerify(function() { return platformDriver.tooltipShown(); });
            compare(platformDriver.tooltipText(), "A tooltip wider than its control");
            var rect = platformDriver.tooltipRect();
            var bottomLeft = anchor.mapToGlobal(0, anchor.height);
            fuzzyCompare(rect.x + rect.width / 2, bottomLeft.x + anchor.width / 2, 1);
            fuzzyCompare(rect.y, bottomLeft.y + 4, 1);
            // Its full width, reaching beyond the control equally on both sides.
            verify(rect.width > anchor.width * 3);
            verify(platformDriver.tooltipIgnoresInput());
        }

        function test_emptyOrInvisibleShowsNothing_data() {
            return [
                { tag: "empty text", text: "", visible: true },
                { tag: "not visible", text: "Quit Berthline", visible: false },
            ];
        }

        function test_emptyOrInvisibleShowsNothing(data) {
            makeAnchor(10, 10, data.text, data.visible);
            wait(50);
            verify(!platformDriver.tooltipShown());
        }

        function test_lastShowWinsAndAnyHiddenAnchorHides() {
            // Each anchor updates once when it is made: one that is not visible
            // hides the window then, so the hidden one comes first here.
            var second = makeAnchor(200, 100, "Second", false);
            var first = makeAnchor(20, 20, "First", true);
            tryVerify(function() { return platformDriver.tooltipShown(); });
            compare(platformDriver.tooltipText(), "First");

            second.isVisible = true;
            compare(platformDriver.tooltipText(), "Second");
            fuzzyCompare(platformDriver.tooltipRect().y, second.mapToGlobal(0, second.height).y + 4, 1);

            // The first anchor's update hides the window the second one showed.
            first.isVisible = false;
            verify(!platformDriver.tooltipShown());

            second.text = "Second, again";
            verify(platformDriver.tooltipShown());
            compare(platformDriver.tooltipText(), "Second, again");
        }

        function test_removingAnAnchorHides() {
            var other = makeAnchor(200, 20, "Other", false);
            var shown = makeAnchor(20, 20, "Shown", true);
            tryVerify(function() { return platformDriver.tooltipShown(); });
            // Taking down an anchor hides the window, whichever anchor showed it.
            other.destroy();
            tryVerify(function() { return !platformDriver.tooltipShown(); });
            verify(shown !== null);
        }

        function test_aHiddenAnchorHidesWhenItIsMade() {
            makeAnchor(20, 20, "Shown", true);
            tryVerify(function() { return platformDriver.tooltipShown(); });
            makeAnchor(200, 20, "Other", false);
            verify(!platformDriver.tooltipShown());
        }

        function test_clicksPassThroughTheTooltip() {
            makeAnchor(150, 60, "Click through me", true);
            tryVerify(function() { return platformDriver.tooltipShown(); });
            var rect = platformDriver.tooltipRect();
            waitForRendering(scene);
            // A real click on the X screen, right in the middle of the bubble.
            verify(platformDriver.clickOnScreen(Math.round(rect.x + rect.width / 2),
                                                Math.round(rect.y + rect.height / 2)));
            tryCompare(scene, "clicksBelow", 1);
            verify(platformDriver.tooltipShown());
        }
    }
}
