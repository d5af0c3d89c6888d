import QtQuick
import Tessary.Identity

// The mascot (SparkPicture): a glossy four-pointed star with two eyes, every
// length a fraction of `size`. Its shadows spill past its square. A `lively`
// mascot breathes between scale 1 and 1.06 (0.7 s ease-in-out, forever)
// unless the desktop asks for reduced motion. Hidden from accessibility.
Item {
    id: root

    property real size: 120
    property color color: Zarvik.bleu
    property bool lively: false
    property bool reduceMotion: Motion.reduced

    width: size
    height: size
    implicitWidth: size
    implicitHeight: size

    Accessible.ignored: true

    SparkPicture {
        id: mascot
        objectName: "pulsing"
        anchors.centerIn: parent
        size: root.size
        color: root.color

        SequentialAnimation on scale {
            running: root.lively && !root.reduceMotion
            loops: Animation.Infinite
            alwaysRunToEnd: false
            onRunningChanged: if (!running) mascot.scale = 1
            NumberAnimation { from: 1; to: 1.06; duration: 700; easing.type: Easing.InOutQuad }
            NumberAnimation { from: 1.06; to: 1; duration: 700; easing.type: Easing.InOutQuad }
        }
    }
}
