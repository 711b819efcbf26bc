import QtQuick
import Qt5Compat.GraphicalEffects
import Berthline.Panel

// What the floating tooltip window shows: one line of caption-2 text on a
// dark rounded bubble with a soft shadow (and a light rim in the dark
// palette); a text with a line break shows its first line as a heading above
// the rest (a row's full name above its command line). Drawn as plain text:
// what it shows comes from the machine. The window is larger than the bubble
// by `margin` on every side, the room the shadow needs.
Item {
    id: content

    property string text
    readonly property int lineBreak: text.indexOf("\n")
    readonly property string heading: lineBreak >= 0 ? text.slice(0, lineBreak) : ""
    readonly property string body: lineBreak >= 0 ? text.slice(lineBreak + 1) : text
    readonly property real margin: 12
    readonly property real radius: Theme.tooltipRadius
    // Worked out from the texts' own sizes, which follow a new text at once
    // (a positioner would only catch up at the next polish, after the window
    // has been sized).
    readonly property real headingHeight: heading.length > 0
                                          ? headingLabel.implicitHeight + Theme.tooltipLineSpacing
                                          : 0
    readonly property real bubbleWidth: Math.max(heading.length > 0 ? headingLabel.implicitWidth : 0,
                                                 label.implicitWidth)
                                        + 2 * Theme.tooltipHorizontalPadding
    readonly property real bubbleHeight: headingHeight + label.implicitHeight
                                         + 2 * Theme.tooltipVerticalPadding

    // The shadow: the bubble's shape in the shadow's colour, a little lower,
    // blurred. FastBlur's shaders come built; DropShadow's Gaussian blur has
    // its shaders generated and compiled at run time and more textures of its
    // own: the process was 9 to 13 MB larger from the first tooltip on.
    Rectangle {
        id: shadowShape
        x: content.margin
        y: content.margin + Theme.tooltipShadowOffset
        width: content.bubbleWidth
        height: content.bubbleHeight
        radius: Theme.tooltipRadius
        color: Theme.tooltipShadow
        visible: false
    }

    FastBlur {
        anchors.fill: shadowShape
        source: shadowShape
        radius: Theme.tooltipShadowRadius
        transparentBorder: true
    }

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
    }

    Text {
        id: headingLabel
        objectName: "tooltipHeading"
        x: content.margin + Theme.tooltipHorizontalPadding
        y: content.margin + Theme.tooltipVerticalPadding
        visible: content.heading.length > 0
        text: content.heading
        textFormat: Text.PlainText
        font: Theme.tooltipHeadingFont
        color: Theme.tooltipText
        wrapMode: Text.NoWrap
        maximumLineCount: 1
    }
    Text {
        id: label
        objectName: "tooltipBody"
        x: content.margin + Theme.tooltipHorizontalPadding
        y: content.margin + Theme.tooltipVerticalPadding + content.headingHeight
        text: content.body
        textFormat: Text.PlainText
        font: Theme.caption2Font
        color: Theme.tooltipText
        wrapMode: Text.NoWrap
        maximumLineCount: 1
    }
}
