import QtQuick
import Qt5Compat.GraphicalEffects

// 340 wide, 20 rows, a blur: what the panel is, without Berthline.
Rectangle {
    width: 340
    height: column.implicitHeight
    color: "#ececec"

    Column {
        id: column
        width: parent.width
        Repeater {
            model: 20
            Item {
                width: column.width
                height: 36
                Text {
                    x: 14
                    anchors.verticalCenter: parent.verticalCenter
                    text: "project-" + index + "  :" + (3000 + index)
                }
            }
        }
    }

    FastBlur {
        anchors.fill: column
        source: column
        radius: 16
        opacity: 0.3
    }
}
