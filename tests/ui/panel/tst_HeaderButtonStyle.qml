import QtQuick
import QtTest
import Berthline.Panel

// The header controls' style as data, and the control that draws with it.
// TestCase draws nothing itself; the scene holds what the tests create.
Item {
    id: scene
    width: 200
    height: 100

    TestCase {
        id: testCase
        name: "HeaderButtonStyle"
        when: windowShown

        Component {
            id: styleComponent
            HeaderButtonStyle {}
        }

        Component {
            id: buttonComponent
            HeaderControlButton {
                id: button
                x: 60
                y: 30
                contentItem: Text {
                    text: "Kill all"
                    font: button.font
                    color: button.foreground
                }
            }
        }

        function sameColour(actual, expected) {
            return Math.abs(actual.r - expected.r) < 0.01 && Math.abs(actual.g - expected.g) < 0.01
                && Math.abs(actual.b - expected.b) < 0.01 && Math.abs(actual.a - expected.a) < 0.01;
        }

        function test_table_data() {
            var red = Theme.systemRed;
            var primary = Theme.primaryLabel;
            var secondary = Theme.secondaryLabel;
            return [
                { tag: "destructive pressed hovered", destructive: true, pressed: true, hovered: true,
                  base: red, opacity: 0.18, foreground: red, scale: 0.92, padding: 10 },
                { tag: "destructive pressed", destructive: true, pressed: true, hovered: false,
                  base: red, opacity: 0.18, foreground: secondary, scale: 0.92, padding: 10 },
                { tag: "destructive hovered", destructive: true, pressed: false, hovered: true,
                  base: red, opacity: 0.12, foreground: red, scale: 1.04, padding: 10 },
                { tag: "destructive at rest", destructive: true, pressed: false, hovered: false,
                  base: red, opacity: 0, foreground: secondary, scale: 1, padding: 10 },
                { tag: "plain pressed hovered", destructive: false, pressed: true, hovered: true,
                  base: primary, opacity: 0.14, foreground: secondary, scale: 0.92, padding: 7 },
                { tag: "plain pressed", destructive: false, pressed: true, hovered: false,
                  base: primary, opacity: 0.14, foreground: secondary, scale: 0.92, padding: 7 },
                { tag: "plain hovered", destructive: false, pressed: false, hovered: true,
                  base: primary, opacity: 0.08, foreground: secondary, scale: 1.04, padding: 7 },
                { tag: "plain at rest", destructive: false, pressed: false, hovered: false,
                  base: primary, opacity: 0, foreground: secondary, scale: 1, padding: 7 },
            ];
        }

        // The caption style's size, worked out here from the desktop's font:
        // 10 against a body of 13, the body being the desktop's size but at
        // least 9.75 pt.
        function captionPointSize() {
            var desktop = Qt.application.font;
            var desktopPoints = desktop.pointSize > 0 ? desktop.pointSize : desktop.pixelSize * 0.75;
            return Math.max(desktopPoints, 9.75) * 10 / 13;
        }

        function test_table(data) {
            var style = createTemporaryObject(styleComponent, scene,
                                              { destructive: data.destructive,
                                                pressed: data.pressed, isHovered: data.hovered });
            var expectedFill = Qt.rgba(data.base.r, data.base.g, data.base.b,
                                       data.base.a * data.opacity);
            verify(sameColour(style.fill, expectedFill), "fill " + style.fill);
            verify(sameColour(style.foreground, data.foreground), "foreground " + style.foreground);
            fuzzyCompare(style.scale, data.scale, 0.0001);
            compare(style.horizontalPadding, data.padding);
            compare(style.verticalPadding, 4);
            fuzzyCompare(style.font.pointSize, captionPointSize(), 0.01);
            compare(style.font.family, Qt.application.font.family);
        }

        function test_springs() {
            // The mapping of response and damping fraction onto SpringAnimation.
            var reference = Theme.spring(0.35, 0.8);
            fuzzyCompare(reference.spring, 4.11, 0.01);
            fuzzyCompare(reference.damping, 0.37, 0.01);

            var style = createTemporaryObject(styleComponent, scene);
            style.pressed = true;
            compare(style.spring.response, 0.2);
            compare(style.spring.dampingFraction, 0.6);
            style.isHovered = true;
            compare(style.spring.response, 0.25);
            compare(style.spring.dampingFraction, 0.7);
        }

        function test_theButtonDrawsWithItsStyle() {
            var button = createTemporaryObject(buttonComponent, scene, { destructive: true });
            waitForRendering(button);
            var inner = button.children[button.children.length - 1];
            compare(inner.background.color.a, 0);
            mouseMove(button, button.width / 2, button.height / 2);
            tryVerify(function() { return button.isHovered; });
            tryVerify(function() { return sameColour(inner.background.color, button.style.fill); });
            tryVerify(function() { return Math.abs(inner.scale - 1.04) < 0.002; });
            verify(sameColour(inner.contentItem.color, Theme.systemRed));
            compare(inner.leftPadding, 10);
            mousePress(button, button.width / 2, button.height / 2);
            tryVerify(function() { return Math.abs(inner.scale - 0.92) < 0.002; });
            tryVerify(function() { return sameColour(inner.background.color, button.style.fill); });
            mouseRelease(button, button.width / 2, button.height / 2);
            mouseMove(scene, 5, 5);
            tryVerify(function() { return Math.abs(inner.scale - 1) < 0.002; });
            tryVerify(function() { return inner.background.color.a < 0.01; });
        }
    }
}
