pragma ComponentBehavior: Bound

import QtQuick
import Berthline.Panel

// The "Hidden" part of the header's popover: each port or project the user
// hid (from a row's menu or with `berthline hide`), with "Show" to list it
// again. Only there while something is hidden. The Show buttons take the
// keyboard in the popover's Tab order (see PortHeaderView): a Tab or
// Shift+Tab on one goes to `tabPressed`.
Column {
    id: section

    readonly property var items: PortStore.hiddenServers
    // The place of the Show button pressed from the keyboard, whose item is
    // about to go: the keyboard goes to the button that takes its place.
    property int keyboardIndex: -1

    signal tabPressed(Item from, bool forward)
    // The last item went while its Show button had the keyboard.
    signal emptiedFromKeyboard()

    // The Show buttons, in order.
    function showButtons() {
        var buttons = [];
        for (var i = 0; i < repeater.count; ++i) {
            var row = repeater.itemAt(i);
            for (var j = 0; row && j < row.children.length; ++j) {
                if (row.children[j].objectName === "showButton")
                    buttons.push(row.children[j]);
            }
        }
        return buttons;
    }

    function refocus() {
        if (keyboardIndex < 0)
            return;
        var buttons = showButtons();
        var at = Math.min(keyboardIndex, buttons.length - 1);
        keyboardIndex = -1;
        if (at >= 0)
            buttons[at].forceActiveFocus(Qt.TabFocusReason);
        else
            emptiedFromKeyboard();
    }

    onItemsChanged: Qt.callLater(section.refocus)

    visible: items.length > 0
    spacing: Theme.hiddenListSpacing

    Text {
        objectName: "hiddenHeading"
        text: "Hidden"
        font: Theme.captionFont
        color: Theme.tertiaryLabel
    }

    Repeater {
        id: repeater
        model: section.items

        Row {
            id: item

            required property var modelData
            required property int index

            objectName: "hiddenItem-" + modelData.key
            spacing: Theme.hiddenItemSpacing

            Text {
                objectName: "hiddenLabel"
                anchors.verticalCenter: parent.verticalCenter
                width: Math.min(implicitWidth, Theme.hiddenLabelMaxWidth)
                text: item.modelData.label
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font: Theme.calloutFont
                color: Theme.primaryLabel
            }

            HoverButton {
                id: showButton
                objectName: "showButton"
                anchors.verticalCenter: parent.verticalCenter
                label: "Show"
                accessibleName: "Show " + item.modelData.label
                onClicked: {
                    if (showButton.activeFocus)
                        section.keyboardIndex = item.index;
                    PortStore.unhide(item.modelData.key);
                }
                Keys.onReturnPressed: showButton.clicked()
                Keys.onEnterPressed: showButton.clicked()
                Keys.onTabPressed: function(event) {
                    section.tabPressed(showButton, !(event.modifiers & Qt.ShiftModifier));
                }
                Keys.onBacktabPressed: section.tabPressed(showButton, false)
            }
        }
    }
}
