import QtQuick
import Berthline.Panel

// Shown when no server is listed and no scan is running: a quiet square that
// makes one turn every few seconds, and a hint.
Item {
    id: root
    objectName: "portEmptyStateView"

    // The square's angle in degrees. Each turn adds a full circle, so the
    // angle keeps growing and only its remainder shows.
    property real squareRotation: 0

    // Counts the pauses between turns. Anything with a Timer's interface
    // (interval, repeat, running, triggered()) fits, so a test can hand in a
    // timer that it steps by hand.
    property QtObject spinTimer: pauseTimer

    // The loop runs while the view is on screen, and counts its first pause
    // afresh every time the view comes into sight.
    readonly property bool onScreen: visible && Window.window !== null && Window.window.visible

    implicitWidth: Theme.panelWidth
    implicitHeight: column.implicitHeight + 2 * Theme.stateVerticalPadding

    // Read as one message.
    Accessible.role: Accessible.StaticText
    Accessible.name: "No dev servers detected. Start a dev server to see it here"

    Timer {
        id: pauseTimer
    }

    Binding {
        target: root.spinTimer
        property: "interval"
        value: Theme.emptySpinPauseMs
    }
    Binding {
        target: root.spinTimer
        property: "repeat"
        value: true
    }
    Binding {
        target: root.spinTimer
        property: "running"
        value: root.onScreen
    }

    Connections {
        target: root.spinTimer

        function onTriggered() {
            root.squareRotation += Theme.emptySpinTurnDegrees;
        }
    }

    Column {
        id: column
        y: Theme.stateVerticalPadding
        width: root.width
        spacing: Theme.stateSpacing

        StateIcon {
            id: square
            objectName: "emptySquare"
            anchors.horizontalCenter: parent.horizontalCenter
            source: "icons/square.fill.svg"
            color: Theme.quaternaryLabel
            rotation: root.squareRotation

            Behavior on rotation {
                NumberAnimation {
                    duration: Theme.emptySpinTurnMs
                    easing.type: Easing.Bezier
                    easing.bezierCurve: Theme.easeInOutCurve
                }
            }
        }

        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "No dev servers detected"
            font: Theme.calloutBoldFont
            color: Theme.secondaryLabel
        }

        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Start a dev server to see it here"
            font: Theme.captionFont
            color: Theme.tertiaryLabel
        }
    }
}
