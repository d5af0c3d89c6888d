import QtQuick
import Tessary.Identity

// Short words in 5 × 7 dot-matrix letters: upper-cased, lit dots in `color`,
// unlit dots at 0.1 of it, accents in a line above the letters, characters
// without a glyph left blank. Sized p × (6n − 2) + dot by p × 7 + dot
// (p = 1.45 × dot) and centred in the space it is given; read out as `text`,
// unchanged.
Item {
    id: root

    property string text
    property real dot: 2.6
    property color color: Zarvik.encre

    implicitWidth: painter.implicitWidth
    implicitHeight: painter.implicitHeight

    Accessible.role: Accessible.StaticText
    Accessible.name: text

    DotMatrixPainter {
        id: painter
        anchors.fill: parent
        text: root.text
        dot: root.dot
        color: root.color
    }
}
