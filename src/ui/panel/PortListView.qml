import QtQuick
import Berthline.Onboarding

// The content of the panel window: a fixed width, and a height that follows
// the content.
Item {
    id: root

    width: Theme.panelWidth
    implicitWidth: Theme.panelWidth
    implicitHeight: content.implicitHeight

    // The onboarding stands in for the main content until it is completed.
    OnboardingGate {
        id: content
        width: parent.width
        mainContent: Component {
            PortMainContentView {}
        }
    }
}
