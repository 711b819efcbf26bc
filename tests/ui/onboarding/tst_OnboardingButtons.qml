import QtQuick
import QtTest
import Berthline.Onboarding
import Berthline.OnboardingTesting

// The two buttons of the onboarding: their look in light and dark palettes,
// the dimming while pressed, and "Follow on X", which opens only an https
// profile address.
TestCase {
    id: testCase
    name: "OnboardingButtons"
    when: windowShown
    // TestCase itself is never visible; views go beside it in the window,
    // where they are shown and take input.
    readonly property Item stage: Window.contentItem
    width: 400
    height: 320

    // On the window colour of the palette, as in the panel.
    Component {
        id: viewComponent
        Rectangle {
            width: 340
            height: 270
            color: OnboardingTheme.palette.window
            OnboardingView {}
        }
    }

    function init() {
        OnboardingSession.hasPlayedSequence = true;
        OnboardingTestSupport.clearOpenedUrls();
    }

    function cleanup() {
        OnboardingTestSupport.useDarkPalette(false);
        OnboardingTestSupport.removeSetting("followProfileURL");
        OnboardingTestSupport.writeSetting("hasCompletedOnboarding", true);
    }

    // Text keeps its colour in 8 bits a channel.
    function sameColor(a, b) {
        return Math.abs(a.r - b.r) < 0.005 && Math.abs(a.g - b.g) < 0.005
            && Math.abs(a.b - b.b) < 0.005 && Math.abs(a.a - b.a) < 0.005;
    }

    function lightness(color) {
        return (color.r + color.g + color.b) / 3;
    }

    function test_primaryContrastsWithThePalette_data() {
        return [
            { tag: "light", dark: false, textLight: true },
            { tag: "dark", dark: true, textLight: false }
        ];
    }

    function test_primaryContrastsWithThePalette(data) {
        OnboardingTestSupport.useDarkPalette(data.dark);
        var view = createTemporaryObject(viewComponent, stage);
        var button = findChild(view, "getStarted");
        compare(OnboardingTheme.dark, data.dark);
        compare(button.text, "Get Started");
        verify(Qt.colorEqual(button.contentItem.color, data.textLight ? "white" : "black"));
        // The pill is the opposite of its text: dark in light mode.
        var fill = button.background.color;
        verify(data.textLight ? lightness(fill) < 0.2 : lightness(fill) > 0.8, "fill " + fill);
        compare(button.background.opacity, 1);
        compare(button.background.radius, 8);
        compare(button.font.pixelSize, 13);
        compare(button.leftPadding, 20);
        compare(button.topPadding, 9);

        // On screen: the pill's middle is dark in light mode, light in dark.
        waitForRendering(view);
        var image = grabImage(stage);
        var left = button.mapToItem(stage, 3, button.height / 2);
        var corner = image.pixel(left.x, left.y);
        verify(data.textLight ? lightness(corner) < 0.3 : lightness(corner) > 0.7,
               "pill " + corner);
    }

    function test_secondaryLook_data() {
        return [ { tag: "light", dark: false }, { tag: "dark", dark: true } ];
    }

    function test_secondaryLook(data) {
        OnboardingTestSupport.useDarkPalette(data.dark);
        var view = createTemporaryObject(viewComponent, stage);
        var button = findChild(view, "followOnX");
        compare(button.text, "Follow on X");
        verify(sameColor(button.contentItem.color, OnboardingTheme.primaryLabel));
        fuzzyCompare(button.contentItem.opacity, 0.6, 0.0001);
        verify(sameColor(button.background.color, OnboardingTheme.primaryLabel));
        fuzzyCompare(button.background.opacity, 0.08, 0.0001);
    }

    function test_pressingDims() {
        var view = createTemporaryObject(viewComponent, stage);
        var primary = findChild(view, "getStarted");
        var secondary = findChild(view, "followOnX");
        mousePress(primary);
        fuzzyCompare(primary.background.opacity, 0.7, 0.0001);
        // Let go outside, so nothing is clicked.
        mouseMove(view, 5, 5);
        mouseRelease(view, 5, 5);
        mousePress(secondary);
        fuzzyCompare(secondary.background.opacity, 0.06, 0.0001);
        fuzzyCompare(secondary.contentItem.opacity, 0.4, 0.0001);
        mouseMove(view, 5, 5);
        mouseRelease(view, 5, 5);
        compare(primary.background.opacity, 1);
        fuzzyCompare(secondary.background.opacity, 0.08, 0.0001);
        compare(OnboardingTestSupport.openedUrls, []);
    }

    function test_followOnX_data() {
        return [
            { tag: "absent", stored: undefined, opened: ["https://x.com/berthline"] },
            { tag: "https", stored: "https://x.com/someone", opened: ["https://x.com/someone"] },
            { tag: "javascript", stored: "javascript:alert(1)", opened: [] },
            { tag: "file", stored: "file:///etc/passwd", opened: [] },
            { tag: "empty", stored: "", opened: [] },
            { tag: "http", stored: "http://x.com/berthline", opened: [] }
        ];
    }

    function test_followOnX(data) {
        if (data.stored === undefined)
            OnboardingTestSupport.removeSetting("followProfileURL");
        else
            OnboardingTestSupport.writeSetting("followProfileURL", data.stored);
        var view = createTemporaryObject(viewComponent, stage);
        mouseClick(findChild(view, "followOnX"));
        compare(OnboardingTestSupport.openedUrls, data.opened);
    }
}
