import QtQuick
import QtQuick.Templates as T
import Berthline.Panel
import Berthline.Platform

// The panel's top line: the title on the left; on the right "Kill all" (only
// while servers are listed), quit, and the more button with its popover: the
// version, the "Start at Login" toggle and what is hidden.
Item {
    id: header

    property bool menuHovered: false
    property bool showMenu: false
    // The popover was opened by Space or Enter on the more button: its toggle
    // holds the keyboard while it shows, and the button has it back after.
    property bool menuFromKeyboard: false
    readonly property bool hasEntries: PortStore.entries.length > 0
    // What the user typed to narrow the list; while there is some, a small
    // search field shows it in place of the title.
    property string filterText: ""

    // The popover's controls in the panel's Tab order, while it is open:
    // after the more button, before what follows it. The popover lives
    // apart from the header's items, so its order is kept here.
    function popoverControls() {
        var controls = startAtLogin.enabled ? [startAtLogin] : [];
        return controls.concat(hidden.showButtons());
    }
    function tabInPopover(from, forward) {
        var controls = popoverControls();
        var to = controls.indexOf(from) + (forward ? 1 : -1);
        var reason = forward ? Qt.TabFocusReason : Qt.BacktabFocusReason;
        if (to < 0) {
            more.takeFocus(reason);
        } else if (to >= controls.length) {
            var next = more.nextInFocusChain(true);
            if (next)
                next.forceActiveFocus(reason);
        } else {
            controls[to].forceActiveFocus(reason);
        }
    }

    // Gives the keyboard to the first control, when the panel has no row
    // to give it to.
    function focusFirstControl() {
        if (killAllLoader.item)
            killAllLoader.item.takeFocus();
        else
            quit.takeFocus();
    }
    // How far the open popover reaches below the header (with the margin a
    // popup keeps from the window's edge). The panel grows by what its own
    // content leaves short, so that a long popover (many hidden servers over
    // one row) is not cut off. From the content's own size, not the popup's,
    // which a popup too tall for its window shrinks.
    readonly property real popoverOverflow: popover.visible
        ? Math.max(0, controls.y + more.y + more.height + popover.implicitHeight
                          + popover.bottomMargin - height)
        : 0

    implicitWidth: Theme.panelWidth
    implicitHeight: Math.max(title.implicitHeight, controls.implicitHeight)
                    + 2 * Theme.headerVerticalPadding

    Text {
        id: title
        x: Theme.headerHorizontalPadding
        anchors.verticalCenter: parent.verticalCenter
        width: Math.min(implicitWidth, controls.x - Theme.headerSpacing - x)
        text: "Berthline"
        font: Theme.headlineFont
        color: Theme.primaryLabel
        elide: Text.ElideRight
        visible: header.filterText.length === 0
    }

    Rectangle {
        id: searchField
        objectName: "searchField"
        visible: header.filterText.length > 0
        x: Theme.headerHorizontalPadding - Theme.searchFieldPadding
        anchors.verticalCenter: parent.verticalCenter
        width: Math.max(0, controls.x - Theme.headerSpacing - x)
        height: searchText.implicitHeight + 2 * Theme.searchFieldVerticalPadding
        radius: height / 2
        color: Theme.searchFieldBackground
        border.width: 1
        border.color: Theme.focusRing

        Accessible.role: Accessible.EditableText
        Accessible.name: "Filter"
        Accessible.description: header.filterText

        Text {
            id: searchText
            objectName: "searchText"
            x: Theme.searchFieldPadding
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width - 2 * Theme.searchFieldPadding
            text: header.filterText
            textFormat: Text.PlainText
            font: Theme.captionFont
            color: Theme.primaryLabel
            elide: Text.ElideLeft
            maximumLineCount: 1
            Accessible.ignored: true
        }
    }

    Row {
        id: controls
        objectName: "headerControls"
        anchors.right: parent.right
        anchors.rightMargin: Theme.headerHorizontalPadding
        anchors.verticalCenter: parent.verticalCenter
        spacing: Theme.headerControlSpacing

        // A fresh control each time the list stops being empty, so that it
        // starts un-hovered.
        Loader {
            id: killAllLoader
            anchors.verticalCenter: parent.verticalCenter
            active: header.hasEntries
            visible: active
            sourceComponent: HeaderControlButton {
                id: killAll
                objectName: "killAllButton"
                accessibleName: "Kill all servers"
                destructive: true
                contentItem: Text {
                    text: "Kill all"
                    font: killAll.font
                    color: killAll.foreground
                    verticalAlignment: Text.AlignVCenter
                }
                onClicked: PortStore.killAll()
            }
        }

        HeaderControlButton {
            id: quit
            objectName: "quitButton"
            anchors.verticalCenter: parent.verticalCenter
            tooltip: "Quit Berthline"
            contentItem: HeaderIconLabel {
                systemName: "power"
                color: quit.foreground
            }
            onClicked: Platform.quit()
        }

        HeaderControlButton {
            id: more
            objectName: "moreButton"
            anchors.verticalCenter: parent.verticalCenter
            tooltip: "Settings"
            accessibleName: "More"
            tooltipShown: header.menuHovered && !header.showMenu
            contentItem: HeaderIconLabel {
                systemName: "ellipsis"
                color: more.foreground
            }
            onIsHoveredChanged: header.menuHovered = isHovered
            // Into the open popover, which takes the keyboard along.
            onTabPressed: function(event) {
                var controls = header.popoverControls();
                if (!popover.opened || controls.length === 0
                    || (event.modifiers & Qt.ShiftModifier))
                    return;
                header.menuFromKeyboard = true;
                controls[0].forceActiveFocus(Qt.TabFocusReason);
                event.accepted = true;
            }
            onClicked: {
                // From the keyboard, the popover takes the keyboard along.
                header.menuFromKeyboard = more.keyboardFocused;
                header.showMenu = !header.showMenu;
            }
        }
    }

    // The popover belongs to one showing of the panel: whatever hides the
    // window (focus loss, Escape, the tray icon) closes it, so the next
    // showing starts with it closed.
    readonly property bool windowShown: Window.window !== null && Window.window.visible
    onWindowShownChanged: {
        if (!windowShown)
            showMenu = false;
    }

    onShowMenuChanged: {
        if (showMenu)
            popover.open();
        else
            popover.close();
    }

    // Attached below the more button, its arrow on the button's bottom edge.
    // A press outside closes it; a press on the button toggles it.
    T.Popup {
        id: popover
        objectName: "versionPopover"
        parent: more
        x: Math.round((more.width - width) / 2)
        y: more.height
        margins: 4
        topPadding: Theme.popoverPadding + Theme.popoverArrowSize
        bottomPadding: Theme.popoverPadding
        leftPadding: Theme.popoverPadding
        rightPadding: Theme.popoverPadding
        implicitWidth: implicitContentWidth + leftPadding + rightPadding
        implicitHeight: implicitContentHeight + topPadding + bottomPadding
        modal: false
        dim: false
        focus: false
        closePolicy: T.Popup.CloseOnEscape | T.Popup.CloseOnPressOutsideParent
        onClosed: {
            header.showMenu = false;
            if (header.menuFromKeyboard && header.windowShown)
                more.takeFocus(Qt.TabFocusReason);
            header.menuFromKeyboard = false;
        }
        onOpened: {
            var first = header.popoverControls()[0];
            if (header.menuFromKeyboard && first)
                first.forceActiveFocus(Qt.TabFocusReason);
        }
        // The toggle shows the autostart entry as it is now, whatever a
        // desktop's own startup settings did to it since.
        // What is hidden, too, as the settings file says now.
        onAboutToShow: {
            StartAtLogin.refresh();
            PortStore.reloadHiddenServers();
        }

        contentItem: Column {
            spacing: Theme.popoverRowSpacing

            Text {
                objectName: "versionText"
                text: "Berthline " + Platform.appVersion
                font: Theme.captionFont
                color: Theme.tertiaryLabel
            }

            StartAtLoginToggle {
                id: startAtLogin
                objectName: "startAtLoginToggle"
                onTabPressed: function(forward) { header.tabInPopover(startAtLogin, forward); }
            }

            HiddenServersSection {
                id: hidden
                objectName: "hiddenServersSection"
                onTabPressed: function(from, forward) { header.tabInPopover(from, forward); }
                onEmptiedFromKeyboard: {
                    if (startAtLogin.enabled)
                        startAtLogin.forceActiveFocus(Qt.TabFocusReason);
                    else
                        more.takeFocus(Qt.TabFocusReason);
                }
            }
        }

        background: Canvas {
            id: bubble
            // Where the arrow's tip sits: over the centre of the button, even
            // when the popover is pushed back inside the window.
            readonly property real tipX: (popover.opened, popover.x, bubble.width,
                                          more.mapToItem(bubble, more.width / 2, 0).x)
            onTipXChanged: requestPaint()
            onWidthChanged: requestPaint()
            onHeightChanged: requestPaint()
            Connections {
                target: Theme
                function onPopoverBackgroundChanged() { bubble.requestPaint(); }
            }
            onPaint: {
                const ctx = getContext("2d");
                ctx.reset();
                const a = Theme.popoverArrowSize;
                const r = Theme.popoverRadius;
                const top = a + 0.5;
                const left = 0.5;
                const right = width - 0.5;
                const bottom = height - 0.5;
                const tip = Math.max(left + r + a, Math.min(right - r - a, tipX));
                ctx.beginPath();
                ctx.moveTo(left + r, top);
                ctx.lineTo(tip - a, top);
                ctx.lineTo(tip, 0.5);
                ctx.lineTo(tip + a, top);
                ctx.lineTo(right - r, top);
                ctx.arcTo(right, top, right, top + r, r);
                ctx.lineTo(right, bottom - r);
                ctx.arcTo(right, bottom, right - r, bottom, r);
                ctx.lineTo(left + r, bottom);
                ctx.arcTo(left, bottom, left, bottom - r, r);
                ctx.lineTo(left, top + r);
                ctx.arcTo(left, top, left + r, top, r);
                ctx.closePath();
                ctx.fillStyle = Theme.popoverBackground;
                ctx.fill();
                ctx.lineWidth = 1;
                ctx.strokeStyle = Theme.popoverBorder;
                ctx.stroke();
            }
        }
    }
}
