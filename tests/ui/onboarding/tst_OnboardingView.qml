import QtQuick
import QtTest
import Berthline.Onboarding
import Berthline.OnboardingTesting

// The first-run sequence as it plays: an empty canvas for 0.25 s, the eight
// sample addresses in index order at their delays, their fade at 1.95 s, then
// headline, pitch and buttons; once per process.
TestCase {
    id: testCase
    name: "OnboardingView"
    when: windowShown
    // TestCase itself is never visible; views go beside it in the window,
    // where they are shown and take input.
    readonly property Item stage: Window.contentItem
    width: 400
    height: 320

    readonly property var delays: [50, 250, 420, 560, 670, 750, 810, 860]
    readonly property var labels: ["localhost:3000", "localhost:5173", "localhost:8080",
        "localhost:4000", "localhost:3001", "localhost:9000", "localhost:8000", "localhost:5000"]

    Component {
        id: viewComponent
        OnboardingView {}
    }

    // Records, with times from its creation, what a view does.
    Component {
        id: recorderComponent
        QtObject {
            property QtObject view
            property real start
            property var events: []
            property var readyAt: null
            property var goneAt: null
            property var headlineOpacityWhenGone: null
            property var textsWhenGone: []
            property var seen: [false, false, false, false, false, false, false, false]

            function now() { return Date.now() - start; }

            property Connections watch: Connections {
                target: view
                function onContentReadyChanged() {
                    if (view.contentReady && readyAt === null)
                        readyAt = now();
                }
                function onPortVisibleChanged() {
                    var fresh = [];
                    for (var i = 0; i < 8; ++i) {
                        if (view.portVisible[i] && !seen[i])
                            fresh.push(i);
                    }
                    if (fresh.length === 0)
                        return;
                    var flags = seen.slice();
                    for (var j = 0; j < fresh.length; ++j)
                        flags[fresh[j]] = true;
                    seen = flags;
                    events.push({ at: now(), fresh: fresh, ready: view.contentReady });
                }
                function onPortsGoneChanged() {
                    if (!view.portsGone || goneAt !== null)
                        return;
                    goneAt = now();
                    headlineOpacityWhenGone = findChild(view, "headline").opacity;
                    var texts = [];
                    for (var i = 0; i < 8; ++i)
                        texts.push(findChild(view, "port" + i).text);
                    textsWhenGone = texts;
                }
            }
        }
    }

    function init() {
        OnboardingTestSupport.resetPlayedSequence();
    }

    function showView() {
        var start = Date.now();
        var view = createTemporaryObject(viewComponent, stage);
        var recorder = createTemporaryObject(recorderComponent, testCase,
                                             { view: view, start: start });
        return { view: view, recorder: recorder };
    }

    function test_firstShowingPlaysTheTimeline() {
        var shown = showView();
        var view = shown.view;
        var recorder = shown.recorder;
        compare(view.opacity, 0);
        compare(view.contentReady, false);

        tryVerify(function() { return recorder.goneAt !== null; }, 5000);
        // Nothing is visible before 0.25 s.
        verify(recorder.readyAt >= 250, "ready at " + recorder.readyAt);
        compare(OnboardingSession.hasPlayedSequence, true);

        // One address at a time, in index order, each not before its delay
        // from the moment the canvas showed. The upper bound is loose: a busy
        // machine may hold the event loop for a while, a wrong unit would not
        // pass it.
        var timeline = JSON.stringify(recorder.events);
        compare(recorder.events.length, 8, timeline);
        for (var i = 0; i < 8; ++i) {
            var event = recorder.events[i];
            compare(event.fresh, [i], timeline);
            verify(event.ready);
            verify(event.at >= recorder.readyAt + delays[i], "address " + i + ": " + timeline);
            verify(event.at < recorder.readyAt + delays[i] + 1000, "address " + i + ": " + timeline);
        }

        // The fade starts 1.7 s after the canvas showed, when every address
        // has resolved to its text; headline and pitch are still hidden.
        verify(recorder.goneAt >= recorder.readyAt + 1700, "gone at " + recorder.goneAt);
        compare(recorder.textsWhenGone, labels);
        compare(recorder.headlineOpacityWhenGone, 0);
        verify(view.titleVisible && view.subtitleVisible && view.buttonsVisible);

        // Then everything rises into place and the addresses are gone.
        var headline = findChild(view, "headline");
        var pitch = findChild(view, "pitch");
        var buttons = findChild(view, "buttonRow");
        tryVerify(function() { return buttons.opacity > 0.999; }, 3000);
        tryVerify(function() { return Math.abs(buttons.transform[1].y) < 0.05; }, 3000);
        verify(headline.opacity > 0.999);
        verify(pitch.opacity > 0.999);
        for (var k = 0; k < 8; ++k)
            compare(findChild(view, "port" + k).opacity, 0);
    }

    function test_headlineRisesAfterPitchAndButtonsStart() {
        var view = showView().view;
        var headline = findChild(view, "headline");
        var pitch = findChild(view, "pitch");
        var buttons = findChild(view, "buttonRow");
        // The three entrances are staggered: the headline first.
        tryVerify(function() { return headline.opacity > 0.05; }, 5000);
        verify(buttons.opacity < headline.opacity, "buttons " + buttons.opacity);
        tryVerify(function() { return pitch.opacity > 0.05; }, 2000);
        verify(buttons.opacity <= pitch.opacity);
    }

    function test_secondShowingPresentsTheEndStateAtOnce() {
        var first = showView().view;
        tryVerify(function() { return OnboardingSession.hasPlayedSequence; }, 2000);
        first.destroy();

        var view = createTemporaryObject(viewComponent, stage);
        compare(view.contentReady, true);
        compare(view.opacity, 1);
        compare(findChild(view, "headline").opacity, 1);
        compare(findChild(view, "pitch").opacity, 1);
        compare(findChild(view, "buttonRow").opacity, 1);
        compare(findChild(view, "buttonRow").transform[1].y, 0);
        wait(600);
        for (var i = 0; i < 8; ++i) {
            var label = findChild(view, "port" + i);
            compare(label.opacity, 0);
            compare(label.scrambling, false);
        }
        compare(view.portVisible, [false, false, false, false, false, false, false, false]);
    }

    // The tray's wording of the pitch, on the two lines it is written in.
    function test_headlineAndPitchTexts() {
        OnboardingSession.hasPlayedSequence = true;
        var view = createTemporaryObject(viewComponent, stage);
        var headline = findChild(view, "headline");
        var pitch = findChild(view, "pitch");
        compare(headline.text, "localhost,\norganized.");
        compare(pitch.text, "A tray app that tracks your\ndev servers across projects.");
        compare(pitch.lineCount, 2);
        verify(!pitch.truncated);
        verify(pitch.contentWidth <= pitch.width, "pitch " + pitch.contentWidth + " in " + pitch.width);
    }

    function test_hidingBeforeTheStartLeavesTheSequenceUnplayed() {
        var shown = showView();
        var view = shown.view;
        view.visible = false;
        wait(450);
        compare(view.contentReady, false);
        compare(OnboardingSession.hasPlayedSequence, false);

        // The next showing plays it in full.
        view.visible = true;
        var shownAgain = Date.now();
        tryCompare(view, "contentReady", true, 2000);
        verify(Date.now() - shownAgain >= 250);
        compare(OnboardingSession.hasPlayedSequence, true);
        tryVerify(function() { return view.portVisible[0]; }, 2000);
    }

    function test_hidingWhileAddressesShowDismissesThem() {
        var view = showView().view;
        tryVerify(function() { return view.portVisible[2]; }, 3000);
        view.visible = false;
        // Leaving cuts the wait short: the addresses go and the text is due.
        compare(view.portsGone, true);
        verify(view.titleVisible && view.subtitleVisible && view.buttonsVisible);
        // The reveals already under way still run to their end.
        tryVerify(function() { return view.portVisible[7]; }, 3000);
    }
}
