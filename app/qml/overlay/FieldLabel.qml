import QtQuick
import Tessary.Identity

// The small upper-case caption above a form field.
Text {
    property string label

    text: label.toUpperCase()
    font.family: Zarvik.textFamily
    font.pixelSize: 10
    font.weight: Font.DemiBold
    font.letterSpacing: 0.8
    color: Qt.rgba(1, 1, 1, 0.55)
}
