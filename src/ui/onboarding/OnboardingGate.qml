import QtQuick
import Berthline.Onboarding

// Shows the onboarding until the user has completed it, and `mainContent`
// from then on. When the setting changes the two cross-fade in one ease-in-out
// animation of 0.25 s while the height follows from one to the other. Only the
// side that shows (or is fading) exists.
Item {
    id: gate
    objectName: "onboardingGate"

    required property Component mainContent
    readonly property bool completed: OnboardingSettings.hasCompletedOnboarding
    // 0 shows the onboarding, 1 the main content.
    property real progress: completed ? 1 : 0
    readonly property alias onboarding: onboardingLoader.item
    readonly property alias content: contentLoader.item

    implicitWidth: OnboardingTheme.canvasWidth
    implicitHeight: onboardingLoader.implicitHeight * (1 - progress)
                    + contentLoader.implicitHeight * progress

    Behavior on progress {
        NumberAnimation {
            duration: OnboardingTheme.gateSwapDuration
            easing.type: Easing.BezierSpline
            easing.bezierCurve: OnboardingTheme.easeInOut
        }
    }

    Loader {
        id: contentLoader
        width: gate.width
        active: gate.completed || gate.progress > 0
        opacity: gate.progress
        sourceComponent: gate.mainContent
    }

    Loader {
        id: onboardingLoader
        width: gate.width
        active: !gate.completed || gate.progress < 1
        opacity: 1 - gate.progress
        sourceComponent: OnboardingView {}
    }
}
