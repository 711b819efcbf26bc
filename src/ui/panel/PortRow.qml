import QtQuick
import Qt5Compat.GraphicalEffects
import Berthline.Panel
import Berthline.Platform

// One listed server: a green dot and the project name, with "Kill" and "Open"
// fading in at the right while the pointer is anywhere over the row; after
// the name, the framework that serves it ("storefront · Vite"); below, the
// branch, the port and how long the server has run. Resting on the name
// shows the full name above the server's command line, which also heads the
// menu that a secondary click opens. After Copy, or when no browser could be
// opened, a word takes the place of that second line for a moment. The
// model's roles arrive as the required properties of the same names; the
// texts among them come from the machine and are drawn as plain text, never
// as markup.
Item {
    id: row

    required property string entryId
    required property int port
    required property int pid
    required property string projectName
    required property string branch
    required property var startTime
    required property string url
    required property string framework
    required property string commandLine
    // A server in a container: its Compose service (or name), shown after
    // the name; a plain process has none.
    required property string container
    // Why Kill cannot stop this row (a container engine's process that no
    // engine answers for); empty when it can.
    required property string killRefusal
    required property int index
    property bool showTopDivider: false

    objectName: "portRow-" + port

    property bool isHovered: false
    property bool slidOut: false
    // The keyboard's focus is on this row and the keyboard moved it here:
    // the list draws its focus ring around the row.
    property bool focusRingShown: false
    // When the uptime was last worked out: when the row was drawn, and again
    // each time the panel is shown. Nothing else advances it.
    property date drawnAt: new Date()

    readonly property bool hasStartTime: startTime instanceof Date && !isNaN(startTime.getTime())
    readonly property string uptime: hasStartTime ? uptimeText(startTime, drawnAt) : ""

    // "<1m", "5m", "2h 5m" or "3d 4h" for the time from `start` to `now`
    // (whole seconds, cut toward zero; a start in the future reads "<1m"),
    // worked out where the command line's uptime is, so the two agree.
    function uptimeText(start, now) {
        return UptimeFormat.uptimeText(start, now === undefined ? new Date() : now);
    }

    // The command line in at most `limit` characters: a long one keeps its
    // start (the program) and its end (the tool and its arguments) around an
    // ellipsis; line breaks and tabs read as blanks.
    function shortCommand(text, limit) {
        const flat = text.replace(/[\t\r\n]/g, " ");
        if (flat.length <= limit)
            return flat;
        const head = Math.ceil((limit - 1) / 2);
        return flat.slice(0, head) + "\u2026" + flat.slice(flat.length - (limit - 1 - head));
    }
    readonly property string commandSummary: shortCommand(commandLine, Theme.rowCommandMaxLength)
    property bool commandTooltipDue: false
    // The name's tooltip: the whole name, then the command line below it.
    // Neither holds a line break of its own (the model writes it as an
    // escape), so the one here is the only one.
    readonly property string tooltipText: commandSummary.length > 0
                                          ? projectName + "\n" + commandSummary : projectName

    // What the caption line says for a moment instead of the branch, port
    // and uptime ("" when nothing); `feedbackShown` fades it in and out, and
    // the text stays while it fades out.
    property string feedbackText: ""
    property bool feedbackIsProblem: false
    property bool feedbackShown: false
    function showFeedback(text, isProblem) {
        feedbackText = text;
        feedbackIsProblem = isProblem === true;
        feedbackShown = true;
        feedbackTimer.restart();
    }
    Timer {
        id: feedbackTimer
        interval: Theme.rowFeedbackDuration
        onTriggered: row.feedbackShown = false
    }
    function copyToClipboard(text) {
        Platform.copyText(text);
        showFeedback(Theme.rowCopiedText, false);
    }

    // Stops the server: the signal at once, the row slides out, and the
    // record leaves the list a moment later, even if the panel closes first.
    function killEntry() {
        if (slidOut)
            return;
        if (killRefusal.length > 0) {
            showFeedback(killRefusal, true);
            return;
        }
        PortStore.kill(pid, port);
        slidOut = true;
        EntryRemoval.removeLater(PortStore, port, Theme.rowRemovalDelay);
    }

    function openInBrowser() {
        Platform.openUrl(url);
    }
    // The launcher answers later, and only when no browser came up.
    Connections {
        target: Platform
        function onOpenFailed(address) {
            if (address === row.url)
                row.showFeedback(Theme.rowOpenFailedText, true);
        }
    }

    implicitWidth: Theme.panelWidth
    implicitHeight: content.height

    // The uptime as a screen reader says it: "2h 5m" is "2 hours 5 minutes".
    function spokenUptime(text) {
        if (text === "<1m")
            return "less than a minute";
        const words = { d: ["day", "days"], h: ["hour", "hours"], m: ["minute", "minutes"] };
        return text.split(" ").map(function(part) {
            const amount = parseInt(part, 10);
            const unit = words[part.slice(-1)];
            if (isNaN(amount) || unit === undefined)
                return part;
            return amount + " " + unit[amount === 1 ? 0 : 1];
        }).join(" ");
    }
    // What the row says to a screen reader, in the order it shows it:
    // "storefront, Vite, port 5173, branch main, up 2 hours 5 minutes".
    readonly property string accessibleText: {
        const parts = [projectName];
        if (framework.length > 0)
            parts.push(framework);
        if (container.length > 0)
            parts.push("container " + container);
        parts.push("port " + port);
        if (branch.length > 0)
            parts.push("branch " + branch);
        if (uptime.length > 0)
            parts.push("up " + spokenUptime(uptime));
        return parts.join(", ");
    }
    // How the row's actions name the server they act on.
    readonly property string accessibleTarget: projectName + " on port " + port

    Accessible.role: Accessible.ListItem
    Accessible.name: accessibleText
    Accessible.description: feedbackShown ? feedbackText : ""
    Accessible.focusable: true
    Accessible.focused: activeFocus

    // The menu, from the keyboard: below the row's name, as the desktop
    // opens a list item's menu from the Menu key.
    function openMenuFromKeyboard() {
        const at = name.mapToGlobal(0, name.height);
        menu.popupAt(Qt.point(at.x, at.y));
    }

    // The root view of the panel, whose showing refreshes the uptime.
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
        drawnAt = new Date();
    }
    // A record that changes in place is drawn again, and so is its uptime.
    onStartTimeChanged: drawnAt = new Date()
    onBranchChanged: drawnAt = new Date()
    onProjectNameChanged: drawnAt = new Date()
    onPidChanged: drawnAt = new Date()

    Connections {
        target: row.panel
        ignoreUnknownSignals: true
        function onPanelShown() { row.drawnAt = new Date(); }
    }

    // The whole rectangle of the row tracks the pointer and opens the menu,
    // empty areas and buttons included.
    HoverHandler {
        id: hover
        onHoveredChanged: row.isHovered = hovered
    }
    TapHandler {
        acceptedButtons: Qt.RightButton
        onPressedChanged: {
            if (pressed)
                menu.popup();
        }
    }

    // The project's name as its "Hide" item shows it.
    readonly property string menuName: projectName.length > Theme.menuNameLength
                                       ? projectName.slice(0, Theme.menuNameLength - 1) + "\u2026"
                                       : projectName

    ContextMenu {
        id: menu
        caption: row.commandSummary
        // Hiding leaves the server out of the panel until it is shown again
        // from the "…" menu.
        items: ["Copy URL", "Copy Port", "", "Open in Browser", "",
                "Hide " + row.menuName, "Hide Port " + row.port, "",
                "Kill Server"]
        onTriggered: index => {
            switch (index) {
            case 0:
                row.copyToClipboard(row.url);
                break;
            case 1:
                row.copyToClipboard(String(row.port));
                break;
            case 3:
                row.openInBrowser();
                break;
            case 5:
                PortStore.hideProjectOf(row.entryId);
                break;
            case 6:
                PortStore.hidePort(row.port);
                break;
            case 8:
                row.killEntry();
                break;
            }
        }
    }

    Item {
        id: content
        objectName: "rowContent"
        width: row.width
        height: (row.showTopDivider ? 1 : 0) + lines.height + 2 * Theme.rowVerticalPadding

        property real blurRadius: row.slidOut ? Theme.rowSlideBlur : 0
        x: row.slidOut ? Theme.rowSlideDistance : 0
        opacity: row.slidOut ? 0 : 1
        layer.enabled: row.slidOut
        layer.effect: FastBlur {
            radius: content.blurRadius
            transparentBorder: true
        }

        Behavior on x {
            NumberAnimation {
                duration: Theme.rowSlideDuration
                easing.type: Easing.BezierSpline
                easing.bezierCurve: Theme.easeOutCurve
            }
        }
        Behavior on opacity {
            NumberAnimation {
                duration: Theme.rowSlideDuration
                easing.type: Easing.BezierSpline
                easing.bezierCurve: Theme.easeOutCurve
            }
        }
        Behavior on blurRadius {
            NumberAnimation {
                duration: Theme.rowSlideDuration
                easing.type: Easing.BezierSpline
                easing.bezierCurve: Theme.easeOutCurve
            }
        }

        Rectangle {
            id: divider
            objectName: "rowDivider"
            visible: row.showTopDivider
            x: Theme.rowDividerInset
            width: parent.width - 2 * Theme.rowDividerInset
            height: 1
            color: Theme.quaternaryLabel
        }

        Column {
            id: lines
            x: Theme.rowHorizontalPadding
            y: (row.showTopDivider ? 1 : 0) + Theme.rowVerticalPadding
            width: parent.width - 2 * Theme.rowHorizontalPadding
            spacing: Theme.rowLineSpacing

            // Line 1: dot, name and the action group, on the name's baseline.
            Item {
                id: line1
                width: parent.width
                readonly property real textBaseline: Math.max(name.baselineOffset,
                                                          actions.labelBaseline)
                height: Math.max(name.y + name.height, actions.y + actions.height)

                Rectangle {
                    id: dot
                    width: Theme.rowDotSize
                    height: Theme.rowDotSize
                    radius: width / 2
                    color: Theme.systemGreen
                    y: line1.textBaseline - height - Theme.rowDotLift
                }

                Text {
                    id: name
                    objectName: "projectName"
                    x: dot.width + Theme.rowItemSpacing
                    y: line1.textBaseline - baselineOffset
                    // The whole free width of the line; the buttons' place
                    // only while they show.
                    readonly property real end: row.isHovered
                                                ? actions.x - Theme.rowItemSpacing : line1.width
                    width: Math.max(0, Math.min(implicitWidth,
                                                end - x
                                                - (frameworkText.visible
                                                   ? frameworkText.implicitWidth
                                                     + Theme.rowItemSpacing : 0)))
                    text: row.projectName
                    textFormat: Text.PlainText
                    // The row's own name says it.
                    Accessible.ignored: true
                    font: Theme.bodyMediumFont
                    color: Theme.primaryLabel
                    elide: Text.ElideRight
                    maximumLineCount: 1

                    // The command line, once the pointer has rested on the name.
                    HoverHandler {
                        id: nameHover
                        onHoveredChanged: {
                            row.commandTooltipDue = false;
                            if (hovered)
                                commandTooltipDelay.restart();
                            else
                                commandTooltipDelay.stop();
                        }
                    }
                    Timer {
                        id: commandTooltipDelay
                        interval: Theme.rowCommandTooltipDelay
                        onTriggered: row.commandTooltipDue = true
                    }
                    FloatingTooltipAnchor {
                        objectName: "commandTooltip"
                        anchors.fill: parent
                        text: row.tooltipText
                        isVisible: row.commandTooltipDue && nameHover.hovered
                                   && (row.commandSummary.length > 0 || name.truncated)
                                   && !row.slidOut
                    }
                }

                // The framework, in the caption style, right after the name.
                Text {
                    id: frameworkText
                    objectName: "frameworkText"
                    visible: row.framework.length > 0 || row.container.length > 0
                    x: name.x + name.width + Theme.rowItemSpacing
                    y: line1.textBaseline - baselineOffset
                    text: "\u00b7 " + [row.framework, row.container.length > 0
                                                       ? row.container + " \u00b7 container" : ""]
                                       .filter(part => part.length > 0).join(" \u00b7 ")
                    textFormat: Text.PlainText
                    // The row's own name says it.
                    Accessible.ignored: true
                    font: Theme.captionFont
                    color: Theme.secondaryLabel
                    maximumLineCount: 1
                }

                // Keeps its place while invisible, so the name never reflows.
                Row {
                    id: actions
                    objectName: "rowActions"
                    readonly property real labelBaseline: killButton.y + killButton.topPadding
                                                          + killButton.contentItem.baselineOffset
                    x: line1.width - width
                    y: line1.textBaseline - labelBaseline
                    spacing: Theme.rowActionSpacing
                    // Input only once the buttons are in view: a tap or a
                    // click that lands before the fade-in has finished stops
                    // nothing it did not show.
                    enabled: row.isHovered && opacity >= Theme.rowActionInputOpacity
                    opacity: row.isHovered ? 1 : 0
                    scale: row.isHovered ? 1 : Theme.rowActionHiddenScale
                    transformOrigin: Item.Right
                    transform: Translate {
                        id: shift
                        x: row.isHovered ? 0 : Theme.rowActionHiddenOffset

                        Behavior on x {
                            NumberAnimation {
                                duration: Theme.rowHoverDuration
                                easing.type: Easing.BezierSpline
                                easing.bezierCurve: Theme.easeInOutCurve
                            }
                        }
                    }

                    Behavior on opacity {
                        NumberAnimation {
                            duration: Theme.rowHoverDuration
                            easing.type: Easing.BezierSpline
                            easing.bezierCurve: Theme.easeInOutCurve
                        }
                    }
                    Behavior on scale {
                        NumberAnimation {
                            duration: Theme.rowHoverDuration
                            easing.type: Easing.BezierSpline
                            easing.bezierCurve: Theme.easeInOutCurve
                        }
                    }

                    HoverButton {
                        id: killButton
                        objectName: "killButton"
                        label: "Kill"
                        accessibleName: "Kill " + row.accessibleTarget
                        role: "destructive"
                        // Refused rows keep the button, dimmed: a click only
                        // says why (a disabled item would take no hover for
                        // its tooltip).
                        opacity: row.killRefusal.length === 0 ? 1 : Theme.rowRefusedKillOpacity
                        onClicked: row.killEntry()

                        HoverHandler {
                            id: refusedKillHover
                            enabled: row.killRefusal.length > 0
                        }
                        FloatingTooltipAnchor {
                            objectName: "killRefusalTooltip"
                            anchors.fill: parent
                            text: row.killRefusal
                            isVisible: row.killRefusal.length > 0 && refusedKillHover.hovered
                                       && !row.slidOut
                        }
                    }
                    HoverButton {
                        id: openButton
                        objectName: "openButton"
                        label: "Open"
                        accessibleName: "Open " + row.accessibleTarget + " in the browser"
                        onClicked: row.openInBrowser()
                    }
                }
            }

            // Line 2: branch, port, and the uptime at the right.
            Item {
                id: line2
                width: parent.width
                height: Math.max(branchGroup.visible ? branchGroup.height : 0, portText.height,
                                 uptimeLabel.visible ? uptimeLabel.height : 0)

                // The word that stands in for the line after Copy or a
                // failed Open.
                Text {
                    id: feedbackLabel
                    objectName: "rowFeedback"
                    anchors.verticalCenter: parent.verticalCenter
                    width: parent.width
                    text: row.feedbackText
                    textFormat: Text.PlainText
                    // The row's own name says it.
                    Accessible.ignored: true
                    font: Theme.captionFont
                    color: row.feedbackIsProblem ? Theme.systemRed : Theme.secondaryLabel
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    visible: opacity > 0
                    opacity: row.feedbackShown ? 1 : 0
                    Behavior on opacity {
                        NumberAnimation {
                            duration: Theme.rowFeedbackFadeDuration
                            easing.type: Easing.BezierSpline
                            easing.bezierCurve: Theme.easeInOutCurve
                        }
                    }
                }

                Row {
                    id: branchGroup
                    objectName: "branchGroup"
                    visible: row.branch.length > 0
                    opacity: 1 - feedbackLabel.opacity
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: Theme.rowBranchSpacing

                    Icon {
                        anchors.verticalCenter: parent.verticalCenter
                        Accessible.ignored: true
                        iconName: "arrow.triangle.branch"
                        size: Theme.captionFont.pixelSize
                        color: Theme.secondaryLabel
                    }
                    Text {
                        id: branchText
                        objectName: "branchText"
                        anchors.verticalCenter: parent.verticalCenter
                        readonly property real room: line2.width - portText.width
                                                     - Theme.rowItemSpacing
                                                     - (uptimeLabel.visible ? uptimeLabel.width
                                                                             + Theme.rowItemSpacing
                                                                           : 0)
                                                     - Theme.captionFont.pixelSize
                                                     - Theme.rowBranchSpacing
                        width: Math.max(0, Math.min(implicitWidth, room))
                        text: row.branch
                        textFormat: Text.PlainText
                        // The row's own name says it.
                        Accessible.ignored: true
                        font: Theme.captionFont
                        color: Theme.secondaryLabel
                        elide: Text.ElideMiddle
                        maximumLineCount: 1
                    }
                }

                Text {
                    id: portText
                    objectName: "portText"
                    x: branchGroup.visible ? branchGroup.width + Theme.rowItemSpacing : 0
                    anchors.verticalCenter: parent.verticalCenter
                    opacity: 1 - feedbackLabel.opacity
                    text: ":" + row.port
                    textFormat: Text.PlainText
                    // The row's own name says it.
                    Accessible.ignored: true
                    font.family: Platform.fixedFontFamily
                    font.pixelSize: Theme.captionFont.pixelSize
                    color: Theme.tertiaryLabel
                }

                Text {
                    id: uptimeLabel
                    objectName: "uptimeText"
                    visible: row.hasStartTime
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    opacity: 1 - feedbackLabel.opacity
                    text: row.uptime
                    textFormat: Text.PlainText
                    // The row's own name says it.
                    Accessible.ignored: true
                    font: Theme.captionFont
                    color: Theme.tertiaryLabel
                }
            }
        }
    }
}
