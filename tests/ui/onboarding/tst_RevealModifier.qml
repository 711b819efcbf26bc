import QtQuick
import QtTest
import Berthline.Onboarding

// The entrance effect: hidden content is transparent, blurred, at 96 % about
// its bottom centre and 8 points lower; visible content is untouched.
TestCase {
    id: testCase
    name: "RevealModifier"
    when: windowShown
    // TestCase itself is never visible; views go beside it in the window,
    // where they are shown and take input.
    readonly property Item stage: Window.contentItem
    width: 300
    height: 200

    Component {
        id: revealed
        Item {
            property alias modifier: modifier
            property alias content: content
            width: 300
            height: 200
            Rectangle {
                id: content
                x: 50
                y: 40
                width: 200
                height: 100
                color: "black"
            }
            RevealModifier {
                id: modifier
                target: content
                visible: false
            }
        }
    }

    function test_hiddenLook() {
        var holder = createTemporaryObject(revealed, stage);
        var content = holder.content;
        compare(content.opacity, 0);
        verify(content.layer.enabled);
        compare(holder.modifier.blurRadius, 6);
        // The bottom centre stays put apart from the 8-point drop.
        var bottom = content.mapToItem(holder, 100, 100);
        fuzzyCompare(bottom.x, 150, 0.001);
        fuzzyCompare(bottom.y, 148, 0.001);
        // The top left moves in by 4 % of the size.
        var topLeft = content.mapToItem(holder, 0, 0);
        fuzzyCompare(topLeft.x, 50 + 200 * 0.02, 0.001);
        fuzzyCompare(topLeft.y, 40 + 100 * 0.04 + 8, 0.001);
    }

    function test_visibleLook() {
        var holder = createTemporaryObject(revealed, stage);
        holder.modifier.visible = true;
        var content = holder.content;
        compare(content.opacity, 1);
        compare(content.layer.enabled, false);
        var topLeft = content.mapToItem(holder, 0, 0);
        var bottomRight = content.mapToItem(holder, 200, 100);
        compare(topLeft.x, 50);
        compare(topLeft.y, 40);
        compare(bottomRight.x, 250);
        compare(bottomRight.y, 140);
    }

    function test_blurShowsOnScreen() {
        // Half way the content is half transparent and blurred by 3 points:
        // just outside its top edge (at 40 + 2 % of 100 + 4 = 46) the white
        // background is already tinted, where a sharp edge would leave it
        // untouched.
        var holder = createTemporaryObject(revealed, stage);
        holder.modifier.progress = 0.5;
        waitForRendering(holder);
        var image = grabImage(holder);
        var inside = image.pixel(150, 96);
        var outside = image.pixel(150, 43);
        verify(inside.r > 0.4 && inside.r < 0.6, "inside " + inside);
        verify(outside.r > inside.r && outside.r < 0.98, "outside " + outside);
    }
}
