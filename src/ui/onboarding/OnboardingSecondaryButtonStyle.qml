import QtQuick
import QtQuick.Templates as T
import Berthline.Onboarding

// The onboarding's secondary button: a faint pill with the label in the
// primary label colour at reduced opacity; both fade further while pressed.
T.Button {
    id: control

    font.pixelSize: OnboardingTheme.buttonFontSize
    font.weight: Font.Medium
    leftPadding: OnboardingTheme.buttonHorizontalPadding
    rightPadding: OnboardingTheme.buttonHorizontalPadding
    topPadding: OnboardingTheme.buttonVerticalPadding
    bottomPadding: OnboardingTheme.buttonVerticalPadding
    implicitWidth: implicitContentWidth + leftPadding + rightPadding
    implicitHeight: implicitContentHeight + topPadding + bottomPadding

    contentItem: Text {
        text: control.text
        font: control.font
        color: OnboardingTheme.primaryLabel
        opacity: control.down ? OnboardingTheme.secondaryPressedLabelOpacity
                              : OnboardingTheme.secondaryLabelOpacity
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }

    background: Rectangle {
        radius: OnboardingTheme.buttonCornerRadius
        color: OnboardingTheme.primaryLabel
        opacity: control.down ? OnboardingTheme.secondaryPressedFillOpacity
                              : OnboardingTheme.secondaryFillOpacity
    }
}
