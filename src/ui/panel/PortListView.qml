import QtQuick

// The content of the panel window: a fixed width, and a height that follows
// the content.
Item {
    id: root

    width: Theme.panelWidth
    implicitWidth: Theme.panelWidth
    implicitHeight: content.implicitHeight

    PortMainContentView {
        id: content
        width: parent.width
    }
}
