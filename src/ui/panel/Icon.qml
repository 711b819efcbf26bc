import QtQuick
import QtQuick.Controls.impl

// One of the panel's icons (icons/<iconName>.svg, drawn in one colour), tinted
// with `color` and rendered crisply at `size`.
IconImage {
    id: icon

    property string iconName
    property real size: 12

    source: iconName.length > 0 ? Qt.resolvedUrl("icons/" + iconName + ".svg") : ""
    sourceSize.width: size
    sourceSize.height: size
    width: size
    height: size
    fillMode: Image.PreserveAspectFit
}
