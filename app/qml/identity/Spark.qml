import QtQuick
import Qt5Compat.GraphicalEffects
import Tessary.Identity

// The mascot: a glossy four-pointed star with two eyes, every length a
// fraction of `size`. The body (SparkBody) carries two inner shadows, a radial
// sheen, a highlight, a glint and a reflection, all clipped to it, and casts a
// soft ink shadow. A `lively` mascot breathes between scale 1 and 1.06 (0.7 s
// ease-in-out, forever) unless the desktop asks for reduced motion. Hidden
// from accessibility.
Item {
    id: root

    property real size: 120
    property color color: Zarvik.bleu
    property bool lively: false
    property bool reduceMotion: Motion.reduced
    readonly property real s: size

    width: size
    height: size
    implicitWidth: size
    implicitHeight: size

    Accessible.ignored: true

    Item {
        id: mascot
        objectName: "pulsing"
        anchors.fill: parent
        transformOrigin: Item.Center

        SequentialAnimation on scale {
            running: root.lively && !root.reduceMotion
            loops: Animation.Infinite
            alwaysRunToEnd: false
            onRunningChanged: if (!running) mascot.scale = 1
            NumberAnimation { from: 1; to: 1.06; duration: 700; easing.type: Easing.InOutQuad }
            NumberAnimation { from: 1.06; to: 1; duration: 700; easing.type: Easing.InOutQuad }
        }

        // The figure: every layer, then clipped to the body.
        Item {
            id: figure
            anchors.fill: parent
            visible: false

            SparkBodyShape {
                id: flatBody
                anchors.fill: parent
                color: root.color
                visible: false
                // Effects read painted items through a layer: asked for its
                // texture directly, a painted item has none outside the
                // render thread (software-rendered displays draw nothing).
                layer.enabled: true
            }
            InnerShadow {
                id: darkEdge
                anchors.fill: parent
                source: flatBody
                color: Qt.rgba(0, 0, 0, 0.5)
                radius: 3 * 0.07 * root.s
                samples: Math.min(33, 2 * Math.ceil(radius) + 1)
                horizontalOffset: -0.035 * root.s
                verticalOffset: -0.06 * root.s
                visible: false
            }
            InnerShadow {
                anchors.fill: parent
                source: darkEdge
                color: Qt.rgba(1, 1, 1, 0.5)
                radius: 3 * 0.022 * root.s
                samples: Math.min(33, 2 * Math.ceil(radius) + 1)
                horizontalOffset: 0.012 * root.s
                verticalOffset: 0.026 * root.s
            }
            SparkBodyShape {
                anchors.fill: parent
                glossy: true
            }
            SoftEllipse { // highlight
                s: root.s
                w: 0.3; h: 0.13; blur: 0.04; dx: -0.1; dy: -0.15; alpha: 0.5
            }
            SoftEllipse { // glint
                s: root.s
                w: 0.11; h: 0.04; blur: 0.008; dx: -0.115; dy: -0.175; alpha: 0.85
            }
            SoftEllipse { // reflection
                s: root.s
                w: 0.26; h: 0.07; blur: 0.03; dx: 0.13; dy: 0.2; alpha: 0.16
            }
        }
        SparkBodyShape {
            id: mask
            anchors.fill: parent
            color: "black"
            visible: false
            layer.enabled: true // see flatBody
        }
        OpacityMask {
            id: clipped
            anchors.fill: parent
            source: figure
            maskSource: mask
            visible: false
        }
        DropShadow {
            anchors.fill: parent
            source: clipped
            transparentBorder: true
            color: Qt.rgba(Zarvik.encre.r, Zarvik.encre.g, Zarvik.encre.b, 0.3)
            radius: 3 * 0.06 * root.s
            samples: Math.min(33, 2 * Math.ceil(radius) + 1)
            verticalOffset: 0.045 * root.s
        }

        Row {
            anchors.centerIn: parent
            anchors.verticalCenterOffset: -0.02 * root.s
            spacing: 0.12 * root.s
            SparkEye { s: root.s }
            SparkEye { s: root.s }
        }
    }
}
