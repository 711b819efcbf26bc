pragma Singleton
import QtQuick
import Berthline.Platform

// The onboarding's design values and the colours it derives from the palette
// in force. Light or dark comes from Appearance, as the panel's does; the
// label colours step down the way the panel's do.
QtObject {
    readonly property var palette: Appearance
    readonly property bool dark: Appearance.dark

    readonly property color primaryLabel: Qt.rgba(palette.windowText.r, palette.windowText.g,
                                                  palette.windowText.b, 0.85)
    readonly property color secondaryLabel: Qt.rgba(palette.windowText.r, palette.windowText.g,
                                                    palette.windowText.b, dark ? 0.55 : 0.5)

    // Canvas
    readonly property int canvasWidth: 340
    readonly property int canvasHeight: 270

    // Sample addresses: label and centre on the canvas. Their reveal delays
    // are part of the sequence (OnboardingSequence).
    readonly property var ports: [
        { label: "localhost:3000", x: 53, y: 44 },
        { label: "localhost:5173", x: 266, y: 31 },
        { label: "localhost:8080", x: 35, y: 135 },
        { label: "localhost:4000", x: 257, y: 131 },
        { label: "localhost:3001", x: 140, y: 78 },
        { label: "localhost:9000", x: 71, y: 222 },
        { label: "localhost:8000", x: 260, y: 211 },
        { label: "localhost:5000", x: 163, y: 182 }
    ]
    readonly property int portFontSize: 10
    readonly property real portColorOpacity: 0.22
    readonly property int portRevealDuration: 160   // ease-out
    readonly property int portsGoneDuration: 350    // ease-in-out
    // Look of an address: not yet revealed, revealed, dismissed.
    readonly property real portHiddenBlur: 4
    readonly property real portHiddenScale: 0.88
    readonly property real portGoneBlur: 6
    readonly property real portGoneScale: 0.94

    // Text column
    readonly property string headline: "localhost,\norganized."
    readonly property int headlineFontSize: 32
    readonly property real headlineTracking: -0.5
    readonly property real headlineLineSpacing: 2
    readonly property int headlineBottomPadding: 14
    readonly property string pitch: "A tray app that tracks your\ndev servers across projects."
    readonly property int pitchFontSize: 13
    readonly property real pitchLineSpacing: 3
    readonly property int columnHorizontalPadding: 32
    readonly property int buttonSpacing: 10
    readonly property int buttonRowBottomPadding: 28

    // Entrance of headline, pitch and buttons: delays of one spring of
    // response 0.7 s and damping fraction 0.85, as SpringAnimation's spring
    // and damping per 16 ms step.
    readonly property int titleRevealDelay: 250
    readonly property int subtitleRevealDelay: 420
    readonly property int buttonsRevealDelay: 550
    readonly property real revealSpring: 1.142
    readonly property real revealDamping: 0.2166

    // Reveal effect: the hidden look.
    readonly property real revealHiddenBlur: 6
    readonly property real revealHiddenScale: 0.96
    readonly property real revealHiddenOffset: 8
    // The buttons take input from this point of their entrance on.
    readonly property real buttonsInputProgress: 0.99
    // FastBlur's radius for a blur of one point: a Gaussian's reach is about
    // three standard deviations.
    readonly property real blurRadiusPerPoint: 3

    // Buttons
    readonly property int buttonFontSize: 13
    readonly property int buttonHorizontalPadding: 20
    readonly property int buttonVerticalPadding: 9
    readonly property int buttonCornerRadius: 8
    readonly property real primaryFillOpacity: 1.0
    readonly property real primaryPressedFillOpacity: 0.7
    readonly property real secondaryFillOpacity: 0.08
    readonly property real secondaryPressedFillOpacity: 0.06
    readonly property real secondaryLabelOpacity: 0.6
    readonly property real secondaryPressedLabelOpacity: 0.4

    // Swap between onboarding and main content.
    readonly property int gateSwapDuration: 250

    // The standard curves, as cubic Béziers.
    readonly property var easeOut: [0, 0, 0.58, 1, 1, 1]
    readonly property var easeInOut: [0.42, 0, 0.58, 1, 1, 1]
}
