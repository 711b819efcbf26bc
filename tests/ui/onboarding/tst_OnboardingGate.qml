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
        mouseClick(button);
        var clickedAt = Date.now();

        // Saved at once, in the settings file.
        compare(OnboardingTestSupport.readSetting("hasCompletedOnboarding").toString(), "true");
        compare(OnboardingSettings.hasCompletedOnboarding, true);
        // A cross-fade, not a cut: both show while it runs.
        verify(gate.content !== null);
        verify(gate.onboarding !== null);
        tryCompare(gate, "onboarding", null, 2000);
        verify(Date.now() - clickedAt >= 200, "swap took " + (Date.now() - clickedAt));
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
        OnboardingSession.hasPlayedSequence = false;
        OnboardingTestSupport.clearOpenedUrls();
        var panel = createTemporaryObject(panelComponent, stage);
        var view = gateOf(panel).onboarding;
        var getStarted = findChild(view, "getStarted");
        var follow = findChild(view, "followOnX");
        var row = findChild(view, "buttonRow");
        var getStartedAt = centreOf(getStarted);
        var followAt = centreOf(follow);

        var tries = 0;
        function tryBoth() {
            clickAt(getStartedAt);
            clickAt(followAt);
            for (var i = 0; i < 3; ++i)
                keyClick(Qt.Key_Tab);
            keyClick(Qt.Key_Space);
            verify(!getStarted.activeFocus && !follow.activeFocus, "focus on a hidden button");
            ++tries;
        }
        // Before anything shows, while the addresses play, and in the
        // moment the buttons are due but still hidden.
        tryBoth();
        tryVerify(function() { return view.portVisible[3]; }, 3000);
        tryBoth();
        tryVerify(function() { return view.buttonsVisible; }, 5000);
        verify(row.opacity < 0.5, "buttons at " + row.opacity);
        tryBoth();
        compare(tries, 3);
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
