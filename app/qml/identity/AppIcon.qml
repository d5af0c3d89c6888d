import QtQuick
import Tessary.Identity

// The application icon, 1024 × 1024: a continuous-corner tile 824 × 824
// (radius 184.3288) from white to very light blue with a soft black shadow
// 10 below it, and on it the mascot at 600.
Item {
    width: 1024
    height: 1024
    implicitWidth: 1024
    implicitHeight: 1024

    ContinuousShadow {
        anchors.fill: parent
        shape: Qt.rect(tile.x, tile.y + 10, tile.width, tile.height)
        radius: tile.radius
        blur: 3 * 18
        color: Qt.rgba(0, 0, 0, 0.22)
    }
    ContinuousRectangle {
        id: tile
        anchors.centerIn: parent
        width: 824
        height: 824
        radius: 184.3288
        gradientTop: "white"
        gradientBottom: Zarvik.bleuTresClair
    }
    Spark {
        anchors.centerIn: parent
        size: 600
        color: Zarvik.bleu
        lively: false
    }
}
