import QtQuick
import Berthline.Panel

// What the panel window holds: the panel, and above it a note while Berthline
// runs without a tray. Its size is the panel's: fixed width, the height of
// whatever the panel shows, up to `maximumHeight`.
Rectangle {
    id: root

    property string note: ""
    // The tallest the window may be, set by the window from the free room on
    // the screen; beyond it the list scrolls.
    property real maximumHeight: Infinity
    readonly property Item listView: list

    width: implicitWidth
    height: implicitHeight
    implicitWidth: Theme.panelWidth
    implicitHeight: column.implicitHeight
    color: Theme.palette.window

    Column {
        id: column
        width: root.width

        Rectangle {
            id: noteBox
            width: column.width
            height: noteText.implicitHeight
            visible: root.note.length > 0
            color: Qt.rgba(1.0, 0.584, 0.0, Theme.dark ? 0.16 : 0.12)

            Text {
                id: noteText
                width: parent.width
                padding: 10
                text: root.note
                wrapMode: Text.Wrap
                font.pixelSize: 12
                color: Theme.primaryLabel
            }
        }

        PortListView {
            id: list
            maximumHeight: root.maximumHeight - (noteBox.visible ? noteBox.height : 0)
        }
    }
}
