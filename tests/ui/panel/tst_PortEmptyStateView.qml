import QtQuick
import QtTest
import Berthline.Panel

// The empty state: its texts, and the square that turns once every 4 seconds
// for as long as the view is on screen.
TestCase {
    id: testCase
    name: "PortEmptyStateView"
    when: windowShown
    visible: true
    width: 400
    height: 400

    Component {
        id: viewComponent
        PortEmptyStateView {
            width: 340
        }
    }
    Component {
        id: steppedTimer
        SteppedTimer {}
    }
    Component {
        id: hiddenWindow
        Window {
            width: 340
            height: 200
            visible: false
            property alias view: inWindow
            PortEmptyStateView {
                id: inWindow
                width: 340
            }
        }
    }

    function texts(item, found) {
        found = found || [];
        if (item.text !== undefined && item.visible)
            found.push(item.text);
        for (var i = 0; i < item.children.length; ++i)
            texts(item.children[i], found);
        return found;
    }

    function test_showsItsTexts() {
        var view = createTemporaryObject(viewComponent, testCase);
        compare(texts(view), ["No dev servers detected", "Start a dev server to see it here"]);
        var square = findChild(view, "emptySquare");
        verify(square);
        compare(square.width, 24);
        compare(square.height, 24);
    }

    function test_turnsTwiceInNineSeconds() {
        var timer = createTemporaryObject(steppedTimer, testCase);
        var view = createTemporaryObject(viewComponent, testCase, { spinTimer: timer });
        var square = findChild(view, "emptySquare");
        compare(view.squareRotation, 0);
        compare(timer.interval, 4000);
        verify(timer.repeat);
        verify(timer.running);

        timer.advance(3999);
        compare(view.squareRotation, 0, "no turn before 4 s");
        timer.advance(1);
        compare(view.squareRotation, 360, "the first turn at 4 s");
        // The turn is animated, not a jump, and ends upright.
        var between = [];
        tryVerify(function() {
            if (square.rotation > 0 && square.rotation < 360)
                between.push(square.rotation);
            return square.rotation === 360;
        }, 3000);
        verify(between.length > 0, "seen part-way through the turn");

        timer.advance(3999);
        compare(view.squareRotation, 360);
        timer.advance(1);
        compare(view.squareRotation, 720, "the second turn at 8 s");
        tryCompare(square, "rotation", 720, 3000);

        timer.advance(1000);
        compare(view.squareRotation, 720, "two turns in 9 s");
    }

    function test_turnsOnlyWhileOnScreen() {
        var window = createTemporaryObject(hiddenWindow, testCase);
        var timer = createTemporaryObject(steppedTimer, testCase);
        window.view.spinTimer = timer;
        verify(!timer.running, "no loop in a hidden window");
        timer.advance(10000);
        compare(window.view.squareRotation, 0);

        window.visible = true;
        tryVerify(function() { return timer.running; });
        timer.advance(4000);
        compare(window.view.squareRotation, 360);

        // Hidden part-way through a pause, the loop stops; shown again, it
        // counts a whole pause before the next turn.
        timer.advance(3000);
        window.visible = false;
        tryVerify(function() { return !timer.running; });
        window.visible = true;
        tryVerify(function() { return timer.running; });
        timer.advance(3999);
        compare(window.view.squareRotation, 360);
        timer.advance(1);
        compare(window.view.squareRotation, 720);
    }

    function test_realTimerIsTheDefault() {
        var view = createTemporaryObject(viewComponent, testCase);
        verify(view.spinTimer);
        compare(view.spinTimer.interval, 4000);
        verify(view.spinTimer.repeat);
        verify(view.spinTimer.running);
    }
}
