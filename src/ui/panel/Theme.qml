pragma Singleton
import QtQuick

// The panel's design values, each named after what it is, and the colours it
// derives from the desktop palette. Light or dark follows the palette's window
// colour, so a desktop theme switch restyles the panel without a restart.
QtObject {
    id: theme

    readonly property SystemPalette palette: SystemPalette {
        colorGroup: SystemPalette.Active
    }
    readonly property bool dark: palette.window.hslLightness < 0.5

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
}
