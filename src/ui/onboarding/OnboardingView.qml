import QtQuick
import QtQuick.Layouts
import Qt5Compat.GraphicalEffects
import Berthline.Onboarding

// The first-run screen: eight sample local addresses flicker into place as
// scrambled text and fade away, then a headline, a one-line pitch and two
// buttons rise into view. The sequence plays in full once per process; a later
// showing presents the end state at once.
Item {
    id: view

    // The state of the sequence (see OnboardingSequence): the canvas is
    // transparent until contentReady; one flag per sample address; the
    // addresses dismissed; headline, pitch and buttons due.
    readonly property alias contentReady: sequence.contentReady
    readonly property alias sequenceStarted: sequence.sequenceStarted
    readonly property alias portVisible: sequence.portVisible
    readonly property alias portsGone: sequence.portsGone
    readonly property alias titleVisible: sequence.titleVisible
    readonly property alias subtitleVisible: sequence.subtitleVisible
    readonly property alias buttonsVisible: sequence.buttonsVisible
    // False while the end state is set at once, without animation.
    readonly property alias animated: sequence.animated

    // Shown, and in a window that is shown: the sequence starts on appearing
    // and its pending start is dropped on disappearing.
    readonly property bool appeared: visible && Window.window !== null && Window.window.visible

    implicitWidth: OnboardingTheme.canvasWidth
    implicitHeight: OnboardingTheme.canvasHeight
    width: implicitWidth
    height: implicitHeight
    clip: true
    opacity: contentReady ? 1 : 0

    onAppearedChanged: appeared ? sequence.appear() : sequence.disappear()
    Component.onCompleted: {
        if (appeared)
            sequence.appear();
    }

    OnboardingSequence {
        id: sequence
    }

    // Back layer: the sample addresses, each centred on its point.
    Repeater {
        id: portLabels
        model: OnboardingTheme.ports

        delegate: ScrambleText {
            id: label

            required property var modelData
            required property int index

            // 0 → 1 as the address is revealed, and as the addresses leave.
            property real revealProgress: view.portVisible[index] ? 1 : 0
            property real goneProgress: view.portsGone ? 1 : 0
            readonly property real blurRadius: OnboardingTheme.portHiddenBlur * (1 - revealProgress)
                                               + OnboardingTheme.portGoneBlur * goneProgress * revealProgress

            Behavior on revealProgress {
                enabled: view.animated
                NumberAnimation {
                    duration: OnboardingTheme.portRevealDuration
                    easing.type: Easing.BezierSpline
                    easing.bezierCurve: OnboardingTheme.easeOut
                }
            }
            Behavior on goneProgress {
                enabled: view.animated
                NumberAnimation {
                    duration: OnboardingTheme.portsGoneDuration
                    easing.type: Easing.BezierSpline
                    easing.bezierCurve: OnboardingTheme.easeInOut
                }
            }

            objectName: "port" + index
            target: modelData.label
            trigger: view.portVisible[index]
            x: modelData.x - width / 2
            y: modelData.y - height / 2
            font.family: "monospace"
            font.pixelSize: OnboardingTheme.portFontSize
            color: Qt.rgba(OnboardingTheme.primaryLabel.r, OnboardingTheme.primaryLabel.g,
                           OnboardingTheme.primaryLabel.b,
                           OnboardingTheme.primaryLabel.a * OnboardingTheme.portColorOpacity
                           * (1 - goneProgress))
            opacity: revealProgress * (1 - goneProgress)
            scale: OnboardingTheme.portHiddenScale + (1 - OnboardingTheme.portHiddenScale) * revealProgress
                   - (1 - OnboardingTheme.portGoneScale) * goneProgress * revealProgress
            layer.enabled: blurRadius > 0.05 && opacity > 0
            layer.effect: FastBlur {
                radius: label.blurRadius * OnboardingTheme.blurRadiusPerPoint
                transparentBorder: true
            }
        }
    }

    // Front layer: headline and pitch between two flexible spaces, the
    // buttons at the bottom.
    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Item {
            Layout.fillHeight: true
        }

        ColumnLayout {
            Layout.fillWidth: true
            Layout.leftMargin: OnboardingTheme.columnHorizontalPadding
            Layout.rightMargin: OnboardingTheme.columnHorizontalPadding
            spacing: 0

            Text {
                id: headline
                objectName: "headline"
                Layout.fillWidth: true
                text: OnboardingTheme.headline
                color: OnboardingTheme.primaryLabel
                font.pixelSize: OnboardingTheme.headlineFontSize
                font.weight: Font.DemiBold
                font.letterSpacing: OnboardingTheme.headlineTracking
                lineHeightMode: Text.FixedHeight
                lineHeight: headlineMetrics.height + OnboardingTheme.headlineLineSpacing
                bottomPadding: OnboardingTheme.headlineBottomPadding

                FontMetrics {
                    id: headlineMetrics
                    font: headline.font
                }
            }

            Text {
                id: pitch
                objectName: "pitch"
                Layout.fillWidth: true
                text: OnboardingTheme.pitch
                color: OnboardingTheme.secondaryLabel
                font.pixelSize: OnboardingTheme.pitchFontSize
                lineHeightMode: Text.FixedHeight
                lineHeight: pitchMetrics.height + OnboardingTheme.pitchLineSpacing

                FontMetrics {
                    id: pitchMetrics
                    font: pitch.font
                }
            }
        }

        Item {
            Layout.fillHeight: true
        }

        Item {
            id: buttonRow
            objectName: "buttonRow"
            Layout.fillWidth: true
            // Neither clicks nor the keyboard reach the buttons before they
            // have risen into view: a stray click must not end the
            // onboarding or open the browser.
            enabled: view.buttonsVisible && buttonsReveal.progress >= OnboardingTheme.buttonsInputProgress
            implicitHeight: buttons.implicitHeight + OnboardingTheme.buttonRowBottomPadding

            RowLayout {
                id: buttons
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.top: parent.top
                anchors.leftMargin: OnboardingTheme.columnHorizontalPadding
                anchors.rightMargin: OnboardingTheme.columnHorizontalPadding
                spacing: OnboardingTheme.buttonSpacing

                OnboardingButtonStyle {
                    objectName: "getStarted"
                    text: "Get Started"
                    Accessible.name: text
                    // A disabled button still takes Tab's focus in Qt 6.4.
                    focusPolicy: enabled ? Qt.StrongFocus : Qt.NoFocus
                    onClicked: OnboardingSettings.completeOnboarding()
                }
                OnboardingSecondaryButtonStyle {
                    objectName: "followOnX"
                    text: "Follow on X"
                    Accessible.name: text
                    focusPolicy: enabled ? Qt.StrongFocus : Qt.NoFocus
                    onClicked: OnboardingSettings.openFollowProfile()
                }
                Item {
                    Layout.fillWidth: true
                }
            }
        }
    }

    RevealModifier {
        id: titleReveal
        target: headline
        visible: view.titleVisible
        Behavior on progress {
            enabled: view.animated
            SequentialAnimation {
                PauseAnimation { duration: OnboardingTheme.titleRevealDelay }
                SpringAnimation {
                    spring: OnboardingTheme.revealSpring
                    damping: OnboardingTheme.revealDamping
                    epsilon: 0.001
                }
            }
        }
    }
    RevealModifier {
        id: subtitleReveal
        target: pitch
        visible: view.subtitleVisible
        Behavior on progress {
            enabled: view.animated
            SequentialAnimation {
                PauseAnimation { duration: OnboardingTheme.subtitleRevealDelay }
                SpringAnimation {
                    spring: OnboardingTheme.revealSpring
                    damping: OnboardingTheme.revealDamping
                    epsilon: 0.001
                }
            }
        }
    }
    RevealModifier {
        id: buttonsReveal
        target: buttonRow
        visible: view.buttonsVisible
        Behavior on progress {
            enabled: view.animated
            SequentialAnimation {
                PauseAnimation { duration: OnboardingTheme.buttonsRevealDelay }
                SpringAnimation {
                    spring: OnboardingTheme.revealSpring
                    damping: OnboardingTheme.revealDamping
                    epsilon: 0.001
                }
            }
        }
    }
}
