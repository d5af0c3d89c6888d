import QtQuick
import Tessary.Identity

// One key cap: the label in Inter 13 semibold on one line at its natural
// size, 10 of padding on each side, at least 34 × 30, on a continuous-corner
// rounded rectangle (radius 8) with a 1-point inner border, raised by a hard
// ink shadow 1.5 below. Opaque white with an ink label on light backgrounds,
// translucent white with a white label when `darkBackground`.
Item {
    id: root

    property string label
    property bool darkBackground: false

    implicitWidth: Math.max(34, text.implicitWidth + 20)
    implicitHeight: Math.max(30, text.implicitHeight)
    width: implicitWidth
    height: implicitHeight

    Accessible.role: Accessible.StaticText
    Accessible.name: label

    // The shadow: the cap's own outline, offset, blur radius 0.
    ContinuousRectangle {
        width: parent.width
        height: parent.height
        y: 1.5
        radius: 8
        color: Qt.rgba(Zarvik.encre.r, Zarvik.encre.g, Zarvik.encre.b, 0.12)
    }
    ContinuousRectangle {
        anchors.fill: parent
        radius: 8
        color: root.darkBackground ? Qt.rgba(1, 1, 1, 0.14) : "white"
        borderWidth: 1
        borderColor: root.darkBackground ? Qt.rgba(1, 1, 1, 0.15)
                                 : Qt.rgba(Zarvik.encre.r, Zarvik.encre.g, Zarvik.encre.b, 0.15)
    }
    Text {
        id: text
        anchors.centerIn: parent
        text: root.label
        font.family: Zarvik.textFamily
        font.pixelSize: 13
        font.weight: Font.DemiBold
        color: root.darkBackground ? "white" : Zarvik.encre
        maximumLineCount: 1
        Accessible.ignored: true
        wrapMode: Text.NoWrap
    }
}
