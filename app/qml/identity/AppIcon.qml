import QtQuick
import Qt5Compat.GraphicalEffects
import Tessary.Identity

// The application icon, 1024 × 1024: a continuous-corner tile 824 × 824
// (radius 184.3288) from white to very light blue with a soft black shadow,
// and on it the mascot at 600.
Item {
    width: 1024
    height: 1024
    implicitWidth: 1024
    implicitHeight: 1024

    ContinuousRectangle {
        id: tile
        anchors.centerIn: parent
        width: 824
        height: 824
        radius: 184.3288
        gradientTop: "white"
        gradientBottom: Zarvik.bleuTresClair
        visible: false
    }
    DropShadow {
        anchors.fill: tile
        source: tile
        transparentBorder: true
        color: Qt.rgba(0, 0, 0, 0.22)
        radius: 3 * 18
        samples: 33
        verticalOffset: 10
    }
    Spark {
        anchors.centerIn: parent
        size: 600
        color: Zarvik.bleu
        lively: false
    }
}
