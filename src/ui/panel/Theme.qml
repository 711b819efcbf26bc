pragma Singleton
import QtQuick
import Berthline.Platform

// The panel's design values, each named after what it is, and the colours it
// derives from the palette in force. Light or dark, and that palette, come
// from Appearance (the setting, the desktop's preference, or the desktop
// palette), so a switch on the desktop restyles the panel without a restart.
QtObject {
    id: theme

    readonly property QtObject palette: Appearance
    readonly property bool dark: Appearance.dark

    // Four levels of label colour: the window's text colour at falling
    // opacities, the way the design's semantic label colours step down.
    readonly property color primaryLabel: Qt.rgba(palette.windowText.r, palette.windowText.g,
                                                  palette.windowText.b, 0.85)
    readonly property color secondaryLabel: Qt.rgba(palette.windowText.r, palette.windowText.g,
                                                    palette.windowText.b, dark ? 0.55 : 0.5)
    readonly property color tertiaryLabel: Qt.rgba(palette.windowText.r, palette.windowText.g,
                                                   palette.windowText.b, dark ? 0.25 : 0.26)
    readonly property color quaternaryLabel: Qt.rgba(palette.windowText.r, palette.windowText.g,
                                                     palette.windowText.b, 0.1)

    // Panel
    readonly property int panelWidth: 340

    // ---- Panel content and state views ----

    // The thin line under the header, in the colour of a desktop separator.
    readonly property color separatorColor: Qt.rgba(palette.windowText.r, palette.windowText.g,
                                                    palette.windowText.b, dark ? 0.16 : 0.12)
    readonly property int separatorThickness: 1

    // The design's orange, in its light and dark variants.
    readonly property color orange: dark ? Qt.rgba(1, 159 / 255, 10 / 255, 1)
                                         : Qt.rgba(1, 149 / 255, 0, 1)

    // The scanning, empty and error messages: a centred stack.
    readonly property int stateVerticalPadding: 28
    readonly property int stateSpacing: 8
    // Wrapped message text keeps this much room from the panel's edges.
    readonly property int stateTextInset: 14
    readonly property int stateIconSize: 24
    readonly property int scanningSpinnerSize: 16
    readonly property int retryTopPadding: 4
    // A small bordered button: the small font, tight padding.
    readonly property int retryHorizontalPadding: 10
    readonly property int retryVerticalPadding: 3

    // The empty state's square: one turn after every pause, for as long as it
    // is on screen.
    readonly property int emptySpinPauseMs: 4000
    readonly property int emptySpinTurnMs: 800
    readonly property real emptySpinTurnDegrees: 360
    // Ease-in-out as a cubic Bézier curve for Easing.Bezier.
    readonly property var easeInOutCurve: [0.42, 0.0, 0.58, 1.0, 1.0, 1.0]

    // The list of servers: room under the last row.
    readonly property int listBottomPadding: 6

    // ---- Text styles ----
    // The design's semantic styles on the desktop's own font family. Body
    // text takes the desktop's font size, but never less than the size the
    // layout was drawn for (13 px, 9.75 pt at 96 dpi); the other styles keep
    // the design's proportions to it (headline 13 bold, callout 12, caption
    // and caption 2 at 10, caption 2 a little heavier).
    readonly property font desktopFont: Qt.application.font
    // Qt.font() keeps only the whole points of a size (7.5 pt comes out as 7),
    // which would shrink the small styles; a size set on the font itself keeps
    // its fraction.
    function sizedFont(properties, points) {
        const font = Qt.font(properties);
        font.pointSize = points;
        return font;
    }
    readonly property real desktopPointSize: desktopFont.pointSize > 0 ? desktopFont.pointSize
                                                                       : desktopFont.pixelSize * 0.75
    readonly property real bodyPointSize: Math.max(desktopPointSize, 9.75)
    readonly property font headlineFont: sizedFont({
        family: desktopFont.family,
        weight: Font.Bold
    }, bodyPointSize)
    readonly property font bodyFont: sizedFont({
        family: desktopFont.family
    }, bodyPointSize)
    readonly property font calloutFont: sizedFont({
        family: desktopFont.family
    }, bodyPointSize * 12 / 13)
    readonly property font calloutBoldFont: sizedFont({
        family: desktopFont.family,
        weight: Font.Bold
    }, bodyPointSize * 12 / 13)
    readonly property font captionFont: sizedFont({
        family: desktopFont.family
    }, bodyPointSize * 10 / 13)
    readonly property font caption2Font: sizedFont({
        family: desktopFont.family,
        weight: Font.Medium
    }, bodyPointSize * 10 / 13)
    // Small controls (the Retry button): 11 against the body's 13.
    readonly property font smallControlFont: sizedFont({
        family: desktopFont.family
    }, bodyPointSize * 11 / 13)

    // ---- Header, rows, tooltip and button styles -------------------------

    // A colour at a fraction of its own opacity: "primary label at 0.10".
    function withOpacity(colour, opacity) {
        return Qt.rgba(colour.r, colour.g, colour.b, colour.a * opacity);
    }

    // The spring of a response time (s) and damping fraction, as
    // SpringAnimation's per-step parameters (mass 1, 16 ms steps).
    function spring(response, dampingFraction) {
        const h = 0.016;
        const omega = 2 * Math.PI / response;
        const damping = 1 - Math.exp(-2 * dampingFraction * omega * h);
        const damped = omega * Math.sqrt(1 - dampingFraction * dampingFraction);
        const stiffness = (2 - damping - 2 * Math.exp(-dampingFraction * omega * h)
                           * Math.cos(damped * h)) / h;
        return { response: response, dampingFraction: dampingFraction,
                 spring: stiffness, damping: damping };
    }

    // Curves: the design's ease-out and ease-in-out as cubic Béziers.
    readonly property var easeOutCurve: [0, 0, 0.58, 1, 1, 1]

    // Named colours.
    readonly property color systemRed: dark ? "#ff453a" : "#ff3b30"
    readonly property color systemGreen: dark ? "#30d158" : "#34c759"

    // Names the header and rows use, on the text styles above.
    readonly property string fontFamily: desktopFont.family
    readonly property font bodyMediumFont: sizedFont({
        family: desktopFont.family,
        weight: Font.Medium
    }, bodyPointSize)

    // Header
    readonly property int headerSpacing: 10
    readonly property int headerHorizontalPadding: 16
    readonly property int headerVerticalPadding: 10
    readonly property int headerControlSpacing: 2
    readonly property int headerIconWidth: 12
    readonly property int headerIconHeight: 14
    readonly property int headerHoverDuration: 120
    readonly property int popoverPadding: 12
    readonly property int popoverRadius: 8
    readonly property int popoverArrowSize: 7
    // The popover's rows: the version, then the "Start at Login" toggle with
    // room for its check mark before the label.
    readonly property int popoverRowSpacing: 8
    readonly property int popoverTogglePadding: 3
    readonly property int popoverToggleSpacing: 5
    readonly property int popoverToggleRadius: 4
    readonly property int popoverCheckmarkSize: 10
    readonly property color popoverBackground: dark ? Qt.lighter(palette.window, 1.35)
                                                    : Qt.lighter(palette.window, 1.06)
    readonly property color popoverBorder: Qt.rgba(palette.windowText.r, palette.windowText.g,
                                                   palette.windowText.b, dark ? 0.22 : 0.16)

    // Button styles
    readonly property real buttonPressedScale: 0.92
    readonly property real buttonHoveredScale: 1.04
    readonly property var buttonPressSpring: spring(0.2, 0.6)
    readonly property var buttonHoverSpring: spring(0.25, 0.7)

    // Port row
    // The keyboard focus ring of rows and header controls: the desktop's
    // highlight, brightened on a dark panel so it stands out there too.
    readonly property color focusRing: dark ? Qt.lighter(palette.highlight, 1.25) : palette.highlight
    readonly property int focusRingWidth: 2
    readonly property int focusRingInset: 3
    readonly property int focusRingRadius: 6
    readonly property int searchFieldPadding: 8
    readonly property int searchFieldVerticalPadding: 3
    readonly property color searchFieldBackground: Qt.rgba(palette.windowText.r, palette.windowText.g,
                                                           palette.windowText.b, 0.06)
    readonly property int rowHorizontalPadding: 16
    readonly property int rowVerticalPadding: 8
    readonly property int rowLineSpacing: 6
    readonly property int rowItemSpacing: 6
    // The command line in the name's tooltip and atop the row's menu.
    readonly property int rowCommandMaxLength: 90
    readonly property int rowCommandTooltipDelay: 500
    readonly property int rowDividerInset: 16
    readonly property int rowHoverDuration: 150
    readonly property int rowDotSize: 6
    readonly property int rowDotLift: 1
    readonly property int rowBranchSpacing: 3
    readonly property int rowActionSpacing: 2
    readonly property real rowActionHiddenScale: 0.85
    readonly property int rowActionHiddenOffset: 6
    // "Kill" and "Open" take input from this opacity on, once faded in.
    readonly property real rowActionInputOpacity: 0.99
    // A Kill that cannot stop its row (a container engine's own process).
    readonly property real rowRefusedKillOpacity: 0.4
    readonly property int rowButtonHorizontalPadding: 10
    readonly property int rowButtonVerticalPadding: 4
    readonly property int rowSlideDuration: 300
    readonly property int rowSlideBlur: 8
    readonly property int rowSlideDistance: 340
    readonly property int rowRemovalDelay: 300
    // A short word in place of the caption line after Copy or a failed Open:
    // it fades in, stays, and fades back to the branch, port and uptime.
    readonly property int rowFeedbackDuration: 1500
    readonly property int rowFeedbackFadeDuration: 150
    readonly property string rowCopiedText: "Copied"
    readonly property string rowOpenFailedText: "Couldn't open a browser"

    // Floating tooltip
    readonly property color tooltipText: Qt.rgba(1, 1, 1, 0.96)
    readonly property color tooltipBackground: Qt.rgba(0, 0, 0, 0.82)
    // The dark label stays dark in both palettes; over a dark panel a
    // hairline of light sets it off.
    readonly property color tooltipBorder: dark ? Qt.rgba(1, 1, 1, 0.16) : "transparent"
    readonly property int tooltipBorderWidth: dark ? 1 : 0
    readonly property int tooltipHorizontalPadding: 8
    readonly property int tooltipVerticalPadding: 5
    // A heading line (a row's full name) above the tooltip's text.
    readonly property int tooltipLineSpacing: 2
    readonly property font tooltipHeadingFont: sizedFont({
        family: desktopFont.family,
        weight: Font.DemiBold
    }, bodyPointSize * 10 / 13)
    readonly property int tooltipRadius: 7
    readonly property color tooltipShadow: Qt.rgba(0, 0, 0, 0.18)
    readonly property int tooltipShadowRadius: 8
    readonly property int tooltipShadowOffset: 2

    // Hidden servers: a project's name in a menu item is cut to this many
    // characters (a menu as wide as a long folder name helps nobody); the
    // "…" menu's list of what is hidden.
    readonly property int menuNameLength: 40
    readonly property int hiddenListSpacing: 4
    readonly property int hiddenItemSpacing: 8
    readonly property int hiddenLabelMaxWidth: 180
}
