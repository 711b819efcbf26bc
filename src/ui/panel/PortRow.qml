import QtQuick

// One listed server. The model's roles arrive as the required properties of
// the same names.
Item {
    id: root

    required property string entryId
    required property int port
    required property int pid
    required property string projectName
    required property string branch
    required property var startTime
    required property string url
    required property int index
    property bool showTopDivider: false

    implicitHeight: line.implicitHeight + 16

    Text {
        id: line
        anchors.left: parent.left
        anchors.leftMargin: 14
        anchors.verticalCenter: parent.verticalCenter
        text: root.projectName + "  :" + root.port
        color: Theme.primaryLabel
    }
}
