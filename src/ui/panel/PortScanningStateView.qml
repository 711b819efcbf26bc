import QtQuick
import QtQuick.Controls.Fusion
import Berthline.Panel

// Shown while the first scan runs and nothing is listed yet: a small spinner
// and a line of text.
Item {
    id: root
    objectName: "portScanningStateView"

    // The spinner turns only while someone can see it; a hidden panel costs
    // nothing.
    readonly property bool onScreen: visible && Window.window !== null && Window.window.visible

    implicitWidth: Theme.panelWidth
    implicitHeight: column.implicitHeight + 2 * Theme.stateVerticalPadding

    Column {
        id: column
        y: Theme.stateVerticalPadding
        width: root.width
        spacing: Theme.stateSpacing

        // A fixed slot, so the layout does not move while the spinner rests.
        Item {
            anchors.horizontalCenter: parent.horizontalCenter
            implicitWidth: Theme.scanningSpinnerSize
            implicitHeight: Theme.scanningSpinnerSize

            BusyIndicator {
                id: spinner
                objectName: "scanningSpinner"
                anchors.fill: parent
                padding: 0
                running: root.onScreen
                visible: root.onScreen
                palette.text: Theme.secondaryLabel
            }
        }

        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Scanning ports…"
            font: Theme.calloutBoldFont
            color: Theme.secondaryLabel
        }
    }
}
