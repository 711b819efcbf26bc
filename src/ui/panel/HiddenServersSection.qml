import QtQuick
import Berthline.Panel

// The "Hidden" part of the header's popover: each port or project the user
// hid (from a row's menu or with `berthline hide`), with "Show" to list it
// again. Only there while something is hidden.
Column {
    id: section

    readonly property var items: PortStore.hiddenServers

    visible: items.length > 0
    spacing: Theme.hiddenListSpacing

    Text {
        objectName: "hiddenHeading"
        text: "Hidden"
        font: Theme.captionFont
        color: Theme.tertiaryLabel
    }

    Repeater {
        model: section.items

        Row {
            id: item

            required property var modelData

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
                objectName: "showButton"
                anchors.verticalCenter: parent.verticalCenter
                label: "Show"
                Accessible.name: "Show " + item.modelData.label
                onClicked: PortStore.unhide(item.modelData.key)
            }
        }
    }
}
