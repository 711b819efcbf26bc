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
    readonly property real targetScale: pressed ? Theme.buttonPressedScale
                                                : isHovered ? Theme.buttonHoveredScale : 1

    property real scale: 1
    property var spring: Theme.buttonHoverSpring

    onPressedChanged: {
        spring = Theme.buttonPressSpring;
        scale = targetScale;
    }
    onIsHoveredChanged: {
        spring = Theme.buttonHoverSpring;
        scale = targetScale;
    }
    Component.onCompleted: scale = targetScale
}
