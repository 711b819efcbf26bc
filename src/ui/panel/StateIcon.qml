import QtQuick
import Qt5Compat.GraphicalEffects
import Berthline.Panel

// One of the panel's drawn symbols in a given colour. The SVGs are drawn in
// black; the overlay paints the colour over their shape and keeps its edges.
Item {
    id: root

    required property url source
    property color color: Theme.primaryLabel
    property int size: Theme.stateIconSize

    implicitWidth: size
    implicitHeight: size

    Image {
        id: glyph
        anchors.fill: parent
        source: root.source
        sourceSize.width: root.size
        sourceSize.height: root.size
        smooth: true
        visible: false
    }

    // The overlay's alpha says how much of its colour to mix in, not how
    // opaque the result is: paint the colour in full and let the item's
    // opacity carry its alpha.
    ColorOverlay {
        anchors.fill: parent
        source: glyph
        color: Qt.rgba(root.color.r, root.color.g, root.color.b, 1)
        opacity: root.color.a
    }
}
