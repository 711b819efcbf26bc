import QtQuick
import Berthline.Panel

// An icon label of the header's controls: the named icon at the caption size,
// centred in a fixed 12 x 14 frame, in the colour its button gives it.
Item {
    id: label

    property string systemName
    property color color: Theme.secondaryLabel

    implicitWidth: Theme.headerIconWidth
    implicitHeight: Theme.headerIconHeight

    Icon {
        anchors.centerIn: parent
        iconName: label.systemName
        size: Theme.captionFont.pixelSize + 1
        color: label.color
    }
}
