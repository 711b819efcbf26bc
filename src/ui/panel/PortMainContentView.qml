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

    PortHeaderView {
        id: header
        objectName: "portHeaderView"
        width: root.width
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
