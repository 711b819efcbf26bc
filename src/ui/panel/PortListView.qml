import QtQuick

// The content of the panel window: a fixed width, and a height that follows
// the content.
Item {
    id: root

    // When the panel was last shown; rows work out their uptime again then.
    property date shownAt: new Date()
    signal panelShown()

    // Called by the panel window before each showing.
    function panelWillShow() {
        shownAt = new Date();
        panelShown();
    }

    width: Theme.panelWidth
    implicitWidth: Theme.panelWidth
    implicitHeight: content.implicitHeight

    PortMainContentView {
        id: content
        width: parent.width
    }
}
