import QtQuick
import Qt5Compat.GraphicalEffects
import Berthline.Panel

// What the floating tooltip window shows: one line of caption-2 text on a
// dark rounded bubble with a soft shadow (and a light rim in the dark
// palette). The window is larger than the bubble by `margin` on every side,
// the room the shadow needs.
Item {
    id: content

    property string text
    readonly property real margin: 12
    readonly property real radius: Theme.tooltipRadius
    readonly property real bubbleWidth: label.implicitWidth + 2 * Theme.tooltipHorizontalPadding
    readonly property real bubbleHeight: label.implicitHeight + 2 * Theme.tooltipVerticalPadding

    Rectangle {
        id: bubble
        x: content.margin
        y: content.margin
        width: content.bubbleWidth
        height: content.bubbleHeight
        radius: Theme.tooltipRadius
        color: Theme.tooltipBackground
        border.color: Theme.tooltipBorder
        border.width: Theme.tooltipBorderWidth
        visible: false
    }

    DropShadow {
        anchors.fill: bubble
        source: bubble
        radius: Theme.tooltipShadowRadius
        samples: 2 * Theme.tooltipShadowRadius + 1
        horizontalOffset: 0
        verticalOffset: Theme.tooltipShadowOffset
        color: Theme.tooltipShadow
        transparentBorder: true
    }

    Text {
        id: label
        x: content.margin + Theme.tooltipHorizontalPadding
        y: content.margin + Theme.tooltipVerticalPadding
        text: content.text
        font: Theme.caption2Font
        color: Theme.tooltipText
        wrapMode: Text.NoWrap
        maximumLineCount: 1
    }
}
