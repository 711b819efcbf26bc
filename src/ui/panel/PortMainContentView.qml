import QtQuick
import Berthline.Panel

// The header, a divider, then the rows of the listed servers.
Column {
    id: root

    PortHeaderView {
        width: root.width
    }

    Rectangle {
        width: root.width
        height: 1
        color: Theme.quaternaryLabel
    }

    Repeater {
        model: PortStore.entryModel
        delegate: PortRow {
            width: root.width
            showTopDivider: index > 0
        }
    }
}
