import QtQuick
import QtQuick.Controls.Fusion
import Berthline.Panel

// Shown when the last scan failed and nothing is listed: what went wrong, in
// the error's own words, and a way to try again at once.
Item {
    id: root
    objectName: "portErrorStateView"

    // The failed scan's description, as the store words it.
    property string error

    implicitWidth: Theme.panelWidth
    implicitHeight: column.implicitHeight + 2 * Theme.stateVerticalPadding

    // Read as one message; the Retry button follows it.
    Accessible.role: Accessible.StaticText
    Accessible.name: error.length > 0 ? "Scan failed: " + error : "Scan failed"

    Column {
        id: column
        y: Theme.stateVerticalPadding
        width: root.width
        spacing: Theme.stateSpacing

        StateIcon {
            anchors.horizontalCenter: parent.horizontalCenter
            source: "icons/exclamationmark.triangle.fill.svg"
            color: Theme.orange
        }

        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Scan failed"
            font: Theme.calloutBoldFont
            color: Theme.secondaryLabel
        }

        Text {
            objectName: "errorDescription"
            anchors.horizontalCenter: parent.horizontalCenter
            width: column.width - 2 * Theme.stateTextInset
            text: root.error
            // Words from the machine (a tool's complaint): never markup.
            textFormat: Text.PlainText
            font: Theme.captionFont
            color: Theme.tertiaryLabel
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
        }

        Item {
            anchors.horizontalCenter: parent.horizontalCenter
            implicitWidth: retry.implicitWidth
            implicitHeight: retry.implicitHeight + Theme.retryTopPadding

            Button {
                id: retry
                objectName: "retryButton"
                y: Theme.retryTopPadding
                text: "Retry"
                font: Theme.smallControlFont
                leftPadding: Theme.retryHorizontalPadding
                rightPadding: Theme.retryHorizontalPadding
                topPadding: Theme.retryVerticalPadding
                bottomPadding: Theme.retryVerticalPadding
                implicitWidth: implicitContentWidth + leftPadding + rightPadding
                implicitHeight: implicitContentHeight + topPadding + bottomPadding
                // The same palette as the rest of the panel, whichever way
                // the desktop hands it to controls.
                palette.window: Theme.palette.window
                palette.windowText: Theme.palette.windowText
                palette.button: Theme.palette.button
                palette.buttonText: Theme.palette.buttonText
                palette.highlight: Theme.palette.highlight
                palette.highlightedText: Theme.palette.highlightedText
                palette.light: Theme.palette.light
                palette.midlight: Theme.palette.midlight
                palette.mid: Theme.palette.mid
                palette.dark: Theme.palette.darkShade
                palette.shadow: Theme.palette.shadow
                onClicked: PortStore.refresh()
            }
        }
    }
}
