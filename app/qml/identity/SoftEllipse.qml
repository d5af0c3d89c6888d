import QtQuick
import Qt5Compat.GraphicalEffects

// A white ellipse of the mascot's sheen, in fractions of the mascot's side
// `s`: `w` × `h`, turned −38°, blurred by `blur`, its centre moved by (`dx`,
// `dy`) from the mascot's centre, at opacity `alpha`.
Item {
    id: root

    property real s
    property real w
    property real h
    property real blur
    property real dx
    property real dy
    property real alpha

    anchors.fill: parent

    Item {
        id: shape
        anchors.fill: parent
        visible: false
        Rectangle {
            width: root.w * root.s
            height: root.h * root.s
            radius: height / 2
            x: (root.s - width) / 2 + root.dx * root.s
            y: (root.s - height) / 2 + root.dy * root.s
            rotation: -38
            antialiasing: true
            color: Qt.rgba(1, 1, 1, root.alpha)
        }
    }
    GaussianBlur {
        anchors.fill: parent
        source: shape
        radius: 3 * root.blur * root.s
        samples: Math.min(33, 2 * Math.ceil(radius) + 1)
    }
}
