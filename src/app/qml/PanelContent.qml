import QtQuick
import Berthline.Panel

// What the panel window holds: the panel, and above it a note while Berthline
// runs without a tray. Its size is the panel's: fixed width, the height of
// whatever the panel shows.
Rectangle {
    id: root

    property string note: ""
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
        }
    }
}
