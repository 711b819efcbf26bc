import QtQuick
import QtQuick.Templates as T
import Berthline.Panel

// A row's small caption button ("Kill", "Open") in the row button style. The
// destructive role only chooses the look.
T.AbstractButton {
    id: button

    property string label
    // What a screen reader calls the button; the label when unset.
    property string accessibleName: label
    // "destructive" or empty.
    property string role: ""
    readonly property alias style: style

    hoverEnabled: true
    // The row's keys reach its actions; its buttons never take the focus.
    // Elsewhere (the popover's Show) the owner gives it the keyboard, and
    // the ring shows.
    focusPolicy: Qt.NoFocus
    Accessible.role: Accessible.Button
    Accessible.name: accessibleName
    font: Theme.captionFont
    leftPadding: Theme.rowButtonHorizontalPadding
    rightPadding: Theme.rowButtonHorizontalPadding
    topPadding: Theme.rowButtonVerticalPadding
    bottomPadding: Theme.rowButtonVerticalPadding
    implicitWidth: implicitContentWidth + leftPadding + rightPadding
    implicitHeight: implicitContentHeight + topPadding + bottomPadding
    scale: style.scale

    RowButtonStyle {
        id: style
        destructive: button.role === "destructive"
        isHovered: button.hovered
        pressed: button.pressed
    }

    Behavior on scale {
        SpringAnimation {
            spring: style.spring.spring
            damping: style.spring.damping
            mass: 1
            epsilon: 0.001
        }
    }

    contentItem: Text {
        text: button.label
        font: button.font
        color: style.foreground

        Behavior on color {
            ColorAnimation {
                duration: style.spring.response * 1000
                easing.type: Easing.OutCubic
            }
        }
    }

    background: Rectangle {
        radius: height / 2
        color: style.fill
        border.width: button.visualFocus ? Theme.focusRingWidth : 0
        border.color: Theme.focusRing

        Behavior on color {
            ColorAnimation {
                duration: style.spring.response * 1000
                easing.type: Easing.OutCubic
            }
        }
    }
}
