import QtQuick
import Berthline.Panel
import Berthline.Onboarding

// The content of the panel window: a fixed width, and a height that follows
// the content up to `maximumHeight`, past which the list scrolls.
Item {
    id: root

    // The tallest the panel may be; without a limit it is as tall as its rows.
    property real maximumHeight: Infinity

    // When the panel was last about to be shown. Views that show elapsed
    // time read it so they are current the moment the panel appears.
    property date shownAt: new Date()

    // Emitted each time the panel is about to be shown, after shownAt moved.
    signal panelShown

    // The panel window calls this before every showing.
    function panelWillShow() {
        shownAt = new Date();
        panelShown();
    }

    width: Theme.panelWidth
    implicitWidth: Theme.panelWidth
    implicitHeight: content.implicitHeight

    // The onboarding stands in for the main content until it is completed.
    OnboardingGate {
        id: content
        width: parent.width
        mainContent: Component {
            PortMainContentView {
                maximumHeight: root.maximumHeight
            }
        }
    }
}
