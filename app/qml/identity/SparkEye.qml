import QtQuick
import Qt5Compat.GraphicalEffects
import Tessary.Identity

// One eye of the mascot, in fractions of its side `s`: a capsule 0.085 × 0.17,
// white to grey 0.86 from top to bottom, with a small inner shadow on top and a
// drop shadow below.
Item {
    id: root

    property real s

    width: 0.085 * s
    height: 0.17 * s

    ContinuousRectangle {
        id: capsule
        anchors.fill: parent
        radius: width / 2
        gradientTop: "white"
        gradientBottom: Qt.rgba(0.86, 0.86, 0.86, 1)
        visible: false
        layer.enabled: true // effects read painted items through a layer (see Spark)
    }
    InnerShadow {
        id: shaded
        anchors.fill: parent
        source: capsule
        color: Qt.rgba(0, 0, 0, 0.25)
        radius: 3 * 0.01 * root.s
        samples: Math.min(33, 2 * Math.ceil(radius) + 1)
        verticalOffset: -0.008 * root.s
        visible: false
    }
    DropShadow {
        anchors.fill: parent
        source: shaded
        transparentBorder: true
        color: Qt.rgba(0, 0, 0, 0.3)
        radius: 3 * 0.012 * root.s
        samples: Math.min(33, 2 * Math.ceil(radius) + 1)
        verticalOffset: 0.01 * root.s
    }
}
