import QtQuick

// The panel's title bar.
Item {
    id: root

    implicitHeight: title.implicitHeight + 20

    Text {
        id: title
        anchors.left: parent.left
        anchors.leftMargin: 14
        anchors.verticalCenter: parent.verticalCenter
        text: "Berthline"
        font.bold: true
        color: Theme.primaryLabel
    }
}
