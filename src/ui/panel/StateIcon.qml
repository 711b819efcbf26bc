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
        sourceSize: Qt.size(root.size, root.size)
        smooth: true
        visible: false
    }

    ColorOverlay {
        anchors.fill: parent
        source: glyph
        color: root.color
    }
}
