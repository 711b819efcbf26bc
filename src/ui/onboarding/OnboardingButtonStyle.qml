import QtQuick
import QtQuick.Templates as T
import Berthline.Onboarding

// The onboarding's primary button: a solid pill in the primary label colour,
// dark in light mode and light in dark mode, with contrasting text; it dims
// while pressed.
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
        color: OnboardingTheme.dark ? "black" : "white"
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }

    background: Rectangle {
        radius: OnboardingTheme.buttonCornerRadius
        color: OnboardingTheme.primaryLabel
        opacity: control.down ? OnboardingTheme.primaryPressedFillOpacity
                              : OnboardingTheme.primaryFillOpacity
    }
}
