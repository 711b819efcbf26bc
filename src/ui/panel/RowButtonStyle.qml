import QtQuick
import Berthline.Panel

// The look of a row's small buttons as data: a faint capsule that deepens
// under the pointer (none at rest for the destructive one), the foreground,
// and a springy scale. The hover state is the button's own.
QtObject {
    id: style

    property bool destructive: false
    property bool isHovered: false
    property bool pressed: false

    readonly property color fill: destructive
                                  ? Theme.withOpacity(Theme.systemRed, isHovered ? 0.15 : 0)
                                  : Theme.withOpacity(Theme.primaryLabel, isHovered ? 0.10 : 0.05)
    readonly property color foreground: destructive ? (isHovered ? Theme.systemRed
                                                                 : Theme.secondaryLabel)
                                                    : Theme.primaryLabel
    readonly property real targetScale: scaleFor(pressed, isHovered)

    function scaleFor(isPressed, hovered) {
        return isPressed ? Theme.buttonPressedScale : hovered ? Theme.buttonHoveredScale : 1;
    }

    property real scale: 1
    property var spring: Theme.buttonHoverSpring

    // The handlers may run before the bindings above catch up, so they work
    // the scale out from the inputs themselves.
    onPressedChanged: {
        spring = Theme.buttonPressSpring;
        scale = scaleFor(pressed, isHovered);
    }
    onIsHoveredChanged: {
        spring = Theme.buttonHoverSpring;
        scale = scaleFor(pressed, isHovered);
    }
    Component.onCompleted: scale = scaleFor(pressed, isHovered)
}
