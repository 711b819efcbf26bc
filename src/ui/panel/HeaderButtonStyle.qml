import QtQuick
import Berthline.Panel

// The look of the header's controls as data: the fill, foreground, scale,
// font and padding for the button's `destructive`, pressed and hovered
// states, and the spring that animates the latest change. The hover state
// comes from the control's owner; the style keeps none of its own.
QtObject {
    id: style

    property bool destructive: false
    property bool isHovered: false
    property bool pressed: false

    readonly property color fill: {
        if (destructive) {
            if (pressed)
                return Theme.withOpacity(Theme.systemRed, 0.18);
            return Theme.withOpacity(Theme.systemRed, isHovered ? 0.12 : 0);
        }
        if (pressed)
            return Theme.withOpacity(Theme.primaryLabel, 0.14);
        return Theme.withOpacity(Theme.primaryLabel, isHovered ? 0.08 : 0);
    }
    readonly property color foreground: destructive && isHovered ? Theme.systemRed
                                                                 : Theme.secondaryLabel
    readonly property real targetScale: scaleFor(pressed, isHovered)

    function scaleFor(isPressed, hovered) {
        return isPressed ? Theme.buttonPressedScale : hovered ? Theme.buttonHoveredScale : 1;
    }
    readonly property font font: Theme.captionFont
    readonly property int horizontalPadding: destructive ? 10 : 7
    readonly property int verticalPadding: 4

    // The scale the button shows, moved by the spring of whichever input
    // changed last: a press and a hover change spring differently.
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
