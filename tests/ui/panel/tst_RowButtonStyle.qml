import QtQuick
import QtTest
import Berthline.Panel

// The row buttons' style as data, and the button that draws with it.
// TestCase draws nothing itself; the scene holds what the tests create.
Item {
    id: scene
    width: 200
    height: 100

    TestCase {
        id: testCase
        name: "RowButtonStyle"
        when: windowShown

        Component {
            id: styleComponent
            RowButtonStyle {}
        }

        Component {
            id: buttonComponent
            HoverButton {
                x: 60
                y: 30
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
                { tag: "destructive hovered", destructive: true, hovered: true, pressed: false,
                  base: red, opacity: 0.15, foreground: red, scale: 1.04 },
                { tag: "destructive at rest", destructive: true, hovered: false, pressed: false,
                  base: red, opacity: 0, foreground: secondary, scale: 1 },
                { tag: "destructive pressed", destructive: true, hovered: true, pressed: true,
                  base: red, opacity: 0.15, foreground: red, scale: 0.92 },
                { tag: "plain hovered", destructive: false, hovered: true, pressed: false,
                  base: primary, opacity: 0.10, foreground: primary, scale: 1.04 },
                { tag: "plain at rest", destructive: false, hovered: false, pressed: false,
                  base: primary, opacity: 0.05, foreground: primary, scale: 1 },
                { tag: "plain pressed", destructive: false, hovered: true, pressed: true,
                  base: primary, opacity: 0.10, foreground: primary, scale: 0.92 },
            ];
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
        }

        // The caption style's size, worked out here from the desktop's font:
        // 10 against a body of 13, the body being the desktop's size but at
        // least 9.75 pt.
        function captionPointSize() {
            var desktop = Qt.application.font;
            var desktopPoints = desktop.pointSize > 0 ? desktop.pointSize : desktop.pixelSize * 0.75;
            return Math.max(desktopPoints, 9.75) * 10 / 13;
        }

        function test_roleChoosesTheLook_data() {
            return [
                { tag: "Kill", role: "destructive", destructive: true },
                { tag: "Open", role: "", destructive: false },
            ];
        }

        function test_roleChoosesTheLook(data) {
            var button = createTemporaryObject(buttonComponent, scene,
                                               { label: data.tag, role: data.role });
            waitForRendering(button);
            compare(button.style.destructive, data.destructive);
            compare(button.leftPadding, 10);
            compare(button.topPadding, 4);
            fuzzyCompare(button.font.pointSize, captionPointSize(), 0.01);
            compare(button.contentItem.font.pointSize, button.font.pointSize);
            compare(button.font.family, Qt.application.font.family);
            // At rest the destructive one shows no capsule, the other a faint one.
            tryVerify(function() { return sameColour(button.background.color, button.style.fill); });
            compare(button.background.color.a > 0, !data.destructive);
            mouseMove(button, button.width / 2, button.height / 2);
            tryVerify(function() { return button.style.isHovered; });
            tryVerify(function() { return sameColour(button.background.color, button.style.fill); });
            tryVerify(function() { return sameColour(button.contentItem.color, button.style.foreground); });
            tryVerify(function() { return Math.abs(button.scale - 1.04) < 0.002; });
            mouseMove(scene, 5, 5);
            tryVerify(function() { return Math.abs(button.scale - 1) < 0.002; });
        }
    }
}
