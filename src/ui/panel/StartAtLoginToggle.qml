import QtQuick
import QtQuick.Templates as T
import Berthline.Panel
import Berthline.Platform

// "Start at Login" in the header's popover: a check mark before the label
// while Berthline starts at login. A press asks for the change; the mark
// follows the autostart entry as it is, whether or not the change went
// through. Greyed out while a file that is not ours stands in the entry's
// place.
T.AbstractButton {
    id: toggle

    readonly property color foreground: enabled ? Theme.primaryLabel : Theme.tertiaryLabel

    checkable: false
    checked: StartAtLogin.enabled
    enabled: StartAtLogin.changeable
    hoverEnabled: true
    // The popover gives it the keyboard when the keyboard opened it; a click
    // never takes the focus.
    focusPolicy: Qt.NoFocus
    font: Theme.calloutFont
    text: "Start at Login"
    leftPadding: Theme.popoverTogglePadding
    rightPadding: Theme.popoverTogglePadding
    topPadding: Theme.popoverTogglePadding
    bottomPadding: Theme.popoverTogglePadding
    implicitWidth: implicitContentWidth + leftPadding + rightPadding
    implicitHeight: implicitContentHeight + topPadding + bottomPadding
    Accessible.role: Accessible.CheckBox
    Accessible.checkable: true
    Accessible.checked: checked
    Accessible.name: text

    // In the popover's Tab order (see PortHeaderView).
    signal tabPressed(bool forward)

    onClicked: StartAtLogin.setEnabled(!StartAtLogin.enabled)
    // Space is the button's own; Enter and Return too.
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()
    // (Shift+Tab may come as Tab with Shift held.)
    Keys.onTabPressed: function(event) {
        toggle.tabPressed(!(event.modifiers & Qt.ShiftModifier));
    }
    Keys.onBacktabPressed: toggle.tabPressed(false)

    contentItem: Row {
        spacing: Theme.popoverToggleSpacing

        Item {
            width: Theme.popoverCheckmarkSize
            height: Theme.popoverCheckmarkSize
            anchors.verticalCenter: parent.verticalCenter

            Icon {
                objectName: "startAtLoginCheckmark"
                anchors.centerIn: parent
                iconName: "checkmark"
                size: Theme.popoverCheckmarkSize
                color: toggle.foreground
                visible: toggle.checked
            }
        }

        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: toggle.text
            font: toggle.font
            color: toggle.foreground
        }
    }

    background: Rectangle {
        radius: Theme.popoverToggleRadius
        color: toggle.hovered && toggle.enabled ? Theme.withOpacity(Theme.primaryLabel, 0.1)
                                                : "transparent"
        border.width: toggle.activeFocus && toggle.focusReason !== Qt.MouseFocusReason
                      ? Theme.focusRingWidth : 0
        border.color: Theme.focusRing
    }
}
