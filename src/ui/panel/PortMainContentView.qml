import QtQuick
import Berthline.Panel

// The header, a divider, then exactly one view for the store's state.
Column {
    id: root

    // The tallest the whole view may be: the header and divider always show,
    // and the list gets the rest.
    property real maximumHeight: Infinity
    readonly property bool hasEntries: PortStore.entryModel.count > 0

    // Decided in this order: an error with nothing listed, nothing listed and
    // no scan running, nothing listed while a scan runs, else the list. So an
    // error outranks a running scan, and any listed server outranks both.
    readonly property string chosenState: {
        if (!hasEntries && PortStore.hasError)
            return "error";
        if (!hasEntries && !PortStore.isScanning)
            return "empty";
        if (!hasEntries)
            return "scanning";
        return "list";
    }

    // Each showing of the panel gives the keyboard to the list's first row,
    // or to the header when no row is listed.
    function focusFirst() {
        if (stateView.item && stateView.item.focusFirstRow !== undefined)
            stateView.item.focusFirstRow();
        else
            header.focusFirstControl();
    }

    // The root view of the panel, whose showing moves the focus.
    property Item panel: null
    function findPanel() {
        for (let item = parent; item; item = item.parent) {
            if (item.panelShown !== undefined && item.shownAt !== undefined)
                return item;
        }
        return null;
    }
    onParentChanged: panel = findPanel()
    Component.onCompleted: {
        panel = findPanel();
        if (!(stateView.item && stateView.item.focusFirstRow !== undefined))
            header.focusFirstControl();
    }
    // A view that replaces another (the last server stopped, the first
    // found) takes the focus over.
    onChosenStateChanged: Qt.callLater(root.focusFirst)
    Connections {
        target: root.panel
        ignoreUnknownSignals: true
        function onPanelShown() { root.focusFirst(); }
    }

    PortHeaderView {
        id: header
        objectName: "portHeaderView"
        width: root.width
        filterText: stateView.item && stateView.item.filterText !== undefined
                    ? stateView.item.filterText : ""
    }

    Rectangle {
        width: root.width
        height: Theme.separatorThickness
        color: Theme.separatorColor
    }

    // A change of state replaces the view, so the empty state starts anew
    // (square upright, its pause counted from zero) each time it is chosen.
    Loader {
        id: stateView
        width: root.width
        // The list takes the focus as it comes; a message view leaves it
        // with the header.
        focus: true
        sourceComponent: {
            switch (root.chosenState) {
            case "error":
                return errorState;
            case "empty":
                return emptyState;
            case "scanning":
                return scanningState;
            default:
                return listState;
            }
        }
    }

    // Room below the content for the header's open popover, where the
    // content is shorter than it.
    Item {
        objectName: "popoverRoom"
        width: root.width
        height: Math.max(0, header.popoverOverflow - Theme.separatorThickness - stateView.height)
    }

    Component {
        id: errorState
        PortErrorStateView {
            error: PortStore.lastError
        }
    }
    Component {
        id: emptyState
        PortEmptyStateView {}
    }
    Component {
        id: scanningState
        PortScanningStateView {}
    }
    Component {
        id: listState
        PortEntryListView {
            maximumHeight: root.maximumHeight - header.height - Theme.separatorThickness
        }
    }
}
