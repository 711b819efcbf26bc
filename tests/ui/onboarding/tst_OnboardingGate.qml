import QtQuick
import QtTest
import Berthline.Panel
import Berthline.Onboarding
import Berthline.OnboardingTesting

// The panel root shows the onboarding until "Get Started" is pressed, and the
// main content from then on, also at the next launch.
TestCase {
    id: testCase
    name: "OnboardingGate"
    when: windowShown
    // TestCase itself is never visible; views go beside it in the window,
    // where they are shown and take input.
    readonly property Item stage: Window.contentItem
    width: 400
    height: 400

    Component {
        id: panelComponent
        PortListView {}
    }

    function init() {
        OnboardingTestSupport.removeSetting("hasCompletedOnboarding");
        OnboardingSettings.reload();
        // Straight to the end state, where the buttons can be pressed.
        OnboardingSession.hasPlayedSequence = true;
    }

    function cleanupTestCase() {
        OnboardingTestSupport.writeSetting("hasCompletedOnboarding", true);
        OnboardingSettings.reload();
    }

    function gateOf(panel) {
        return findChild(panel, "onboardingGate");
    }

    function test_absentSettingShowsTheOnboarding() {
        var panel = createTemporaryObject(panelComponent, stage);
        var gate = gateOf(panel);
        verify(gate.onboarding !== null);
        compare(gate.content, null);
        compare(panel.width, 340);
        compare(panel.implicitHeight, 270);
    }

    function test_getStartedSavesAndSwapsToTheMainContent() {
        var panel = createTemporaryObject(panelComponent, stage);
        var gate = gateOf(panel);
        var button = findChild(gate.onboarding, "getStarted");
        verify(button !== null);
        // Timed from before the click: delivering it may take a while on a
        // loaded machine, and the cross-fade starts within it.
        var clickedAt = Date.now();
        mouseClick(button);

        // Saved at once, in the settings file.
        compare(OnboardingTestSupport.readSetting("hasCompletedOnboarding").toString(), "true");
        compare(OnboardingSettings.hasCompletedOnboarding, true);
        // A cross-fade, not a cut: both show while it runs.
        verify(gate.content !== null);
        verify(gate.onboarding !== null);
        tryCompare(gate, "onboarding", null, 2000);
        // The fade is 0.25 s, but Qt Quick's animation clock may start it with
        // a frame's time already spent (seen after an earlier test's fade), so
        // the floor sits well under it; a cut would take no time at all.
        verify(Date.now() - clickedAt >= 100, "swap took " + (Date.now() - clickedAt));
        compare(gate.content.opacity, 1);
        compare(panel.implicitHeight, gate.content.implicitHeight);
        verify(panel.implicitHeight !== 270);
    }

    // Where `item`'s centre is drawn, in the window's coordinates.
    function centreOf(item) {
        return item.mapToItem(stage, item.width / 2, item.height / 2);
    }

    // A click that comes with the pointer, in one move straight to the spot
    // and a press there, as a pen or a jumping pointer gives it.
    function clickAt(point) {
        mouseMove(stage, point.x, point.y);
        mousePress(stage, point.x, point.y);
        mouseRelease(stage, point.x, point.y);
    }

    // While the sequence plays, the buttons are not shown: clicks where they
    // will be and the keyboard reach neither of them. Once they have risen
    // into view, the same click on "Get Started" ends the onboarding.
    function test_buttonsTakeNoInputBeforeTheirReveal() {
        OnboardingTestSupport.resetPlayedSequence();
        OnboardingTestSupport.clearOpenedUrls();
        var panel = createTemporaryObject(panelComponent, stage);
        var view = gateOf(panel).onboarding;
        var getStarted = findChild(view, "getStarted");
        var follow = findChild(view, "followOnX");
        var row = findChild(view, "buttonRow");
        var getStartedAt = centreOf(getStarted);
        var followAt = centreOf(follow);
        verify(!row.enabled, "the buttons take input before the sequence has played");

        // Each input goes in only while the buttons are still hidden: on a
        // loaded machine the reveal can come during a try (the test's own
        // events take time), and input after it is meant to work.
        var hiddenInputs = 0;
        function tryBoth() {
            var steps = [function() { clickAt(getStartedAt); },
                         function() { clickAt(followAt); },
                         function() { keyClick(Qt.Key_Tab); },
                         function() { keyClick(Qt.Key_Tab); },
                         function() { keyClick(Qt.Key_Tab); },
                         function() { keyClick(Qt.Key_Space); }];
            for (var i = 0; i < steps.length && !row.enabled; ++i) {
                steps[i]();
                ++hiddenInputs;
                if (!row.enabled)
                    verify(!getStarted.activeFocus && !follow.activeFocus,
                           "focus on a hidden button");
            }
        }
        // Before anything shows, while the addresses play, and in the
        // moment the buttons are due but still hidden.
        tryBoth();
        tryVerify(function() { return view.portVisible[3] || view.buttonsVisible; }, 3000);
        tryBoth();
        tryVerify(function() { return view.buttonsVisible; }, 5000);
        tryBoth();
        verify(hiddenInputs > 0, "no input reached the hidden buttons");
        compare(OnboardingSettings.hasCompletedOnboarding, false);
        compare(OnboardingTestSupport.readSetting("hasCompletedOnboarding"), undefined);
        compare(OnboardingTestSupport.openedUrls, []);
        verify(gateOf(panel).onboarding !== null);

        tryVerify(function() { return row.opacity > 0.999; }, 3000);
        // In view, they take the keyboard's focus too.
        keyClick(Qt.Key_Tab);
        tryVerify(function() { return getStarted.activeFocus || follow.activeFocus; }, 1000);
        clickAt(centreOf(follow));
        compare(OnboardingTestSupport.openedUrls.length, 1);
        clickAt(centreOf(getStarted));
        compare(OnboardingSettings.hasCompletedOnboarding, true);
        compare(OnboardingTestSupport.readSetting("hasCompletedOnboarding").toString(), "true");
        // Let the swap finish here rather than in the next test.
        tryCompare(gateOf(panel), "onboarding", null, 2000);
    }

    function test_completedSettingShowsTheMainContentAtOnce() {
        // As at a later launch: the setting is in the file before the panel
        // exists.
        OnboardingTestSupport.writeSetting("hasCompletedOnboarding", true);
        OnboardingSettings.reload();
        var panel = createTemporaryObject(panelComponent, stage);
        var gate = gateOf(panel);
        compare(gate.onboarding, null);
        verify(gate.content !== null);
        compare(gate.content.opacity, 1);
    }
}
