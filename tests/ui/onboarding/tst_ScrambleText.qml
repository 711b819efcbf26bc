import QtQuick
import QtTest
import Berthline.Onboarding

// The scramble as a view: the target until triggered, random characters that
// resolve to the target within 14 steps of 40 ms, and a freeze when hidden.
TestCase {
    id: testCase
    name: "ScrambleText"
    when: windowShown
    // TestCase itself is never visible; views go beside it in the window,
    // where they are shown and take input.
    readonly property Item stage: Window.contentItem
    width: 200
    height: 100

    readonly property string alphabet: "0123456789abcdefABCDEF!@#$%&*?<>{}[]|~"

    Component {
        id: textComponent
        ScrambleText {
            target: "localhost:3000"
        }
    }

    function scrambledLike(text, target) {
        if (text.length !== target.length)
            return false;
        for (var i = 0; i < text.length; ++i) {
            if (target[i] === ":" ? text[i] !== ":" : alphabet.indexOf(text[i]) < 0)
                return false;
        }
        return true;
    }

    function test_showsTheTargetUntilTriggered() {
        var label = createTemporaryObject(textComponent, stage);
        compare(label.text, "localhost:3000");
        wait(100);
        compare(label.text, "localhost:3000");
        // A change to false starts nothing.
        label.trigger = false;
        compare(label.scrambling, false);
    }

    function test_triggerScramblesThenResolves() {
        var label = createTemporaryObject(textComponent, stage);
        label.trigger = true;
        verify(label.scrambling);
        verify(scrambledLike(label.text, "localhost:3000"), label.text);
        // 14 steps of 40 ms. A step before the last may show the target by
        // chance (its unresolved characters are random), so wait for the end.
        tryCompare(label, "scrambling", false, 2000);
        compare(label.text, "localhost:3000");
    }

    function test_hidingFreezesTheText() {
        var label = createTemporaryObject(textComponent, stage);
        label.trigger = true;
        wait(100);
        label.visible = false;
        var frozen = label.text;
        verify(frozen !== "localhost:3000");
        compare(label.scrambling, false);
        wait(700);
        compare(label.text, frozen);
    }

    function test_retriggerStartsAgainFromScrambled() {
        var label = createTemporaryObject(textComponent, stage);
        label.trigger = true;
        tryCompare(label, "text", "localhost:3000", 2000);
        label.trigger = false;
        label.trigger = true;
        verify(scrambledLike(label.text, "localhost:3000"), label.text);
        tryCompare(label, "text", "localhost:3000", 2000);
    }

    function test_emptyTargetStaysEmpty() {
        var label = createTemporaryObject(textComponent, stage, { target: "" });
        label.trigger = true;
        compare(label.text, "");
        wait(700);
        compare(label.text, "");
    }
}
