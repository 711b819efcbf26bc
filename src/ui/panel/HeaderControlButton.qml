import QtQuick
import QtQuick.Templates as T
import Berthline.Panel

// A control of the header: a plain button in the header's style, with an
// immediate tooltip below it while the pointer is over it. Its label is the
// button's `contentItem`; labels take `foreground` and `font` from here.
Item {
    id: control

    property string tooltip: ""
    // What a screen reader calls the control.
    property string accessibleName: tooltip
    property bool destructive: false
    // The pointer is over the button. Owners that need it (the more button)
    // read it; `tooltipShown` decides whether the tooltip is wanted.
    property bool isHovered: false
    property bool tooltipShown: isHovered
    property alias contentItem: button.contentItem
    readonly property alias pressed: button.pressed
    // The control holds the keyboard's focus, reached by Tab.
    readonly property bool keyboardFocused: button.visualFocus
    readonly property alias style: style
    readonly property color foreground: style.foreground
    readonly property font font: style.font

    signal clicked()
    // Tab on the control, before the panel's own order takes it: a handler
    // that moves the keyboard elsewhere accepts `event`.
    signal tabPressed(var event)

    // Takes the keyboard's focus; the ring shows for the keyboard's reasons
    // (Tab) only, and by default there is none.
    function takeFocus(reason) {
        button.forceActiveFocus(reason === undefined ? Qt.OtherFocusReason : reason);
    }

    // The control after (or before) this one in the panel's Tab order.
    function nextInFocusChain(forward) {
        return button.nextItemInFocusChain(forward);
    }

    function followPointer() {
        isHovered = button.hovered;
    }

    implicitWidth: button.implicitWidth
    implicitHeight: button.implicitHeight

    HeaderButtonStyle {
        id: style
        destructive: control.destructive
        isHovered: control.isHovered
        pressed: button.pressed
    }

    // Fills the control's frame, outside the button's own scaling.
    FloatingTooltipAnchor {
        anchors.fill: parent
        text: control.tooltip
        isVisible: control.tooltipShown
    }

    T.AbstractButton {
        id: button

        anchors.fill: parent
        hoverEnabled: true
        // Tab reaches it; a click leaves the focus where it was (on the
        // list), as the desktop's tool buttons do.
        focusPolicy: Qt.TabFocus
        Accessible.role: Accessible.Button
        Accessible.name: control.accessibleName
        // Space presses it (the button's own); Enter and Return too.
        Keys.onReturnPressed: control.clicked()
        Keys.onEnterPressed: control.clicked()
        Keys.onTabPressed: function(event) {
            event.accepted = false;
            control.tabPressed(event);
        }
        font: style.font
        leftPadding: style.horizontalPadding
        rightPadding: style.horizontalPadding
        topPadding: style.verticalPadding
        bottomPadding: style.verticalPadding
        implicitWidth: implicitContentWidth + leftPadding + rightPadding
        implicitHeight: implicitContentHeight + topPadding + bottomPadding
        scale: style.scale

        // Qt Quick tells the control entered before the one left; taking the
        // entry a turn later keeps "leave hides, enter shows" in that order
        // when the pointer moves straight from one control to the next.
        onHoveredChanged: {
            if (hovered)
                Qt.callLater(control.followPointer);
            else
                control.isHovered = false;
        }
        onClicked: control.clicked()

        Behavior on scale {
            SpringAnimation {
                spring: style.spring.spring
                damping: style.spring.damping
                mass: 1
                epsilon: 0.001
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
}
