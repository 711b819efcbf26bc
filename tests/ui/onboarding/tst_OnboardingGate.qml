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
