import QtQuick
import Tessary.Identity

// What was heard, for reference: « transcript » in small dimmed type.
Text {
    property string transcript

    //: The heard sentence (%1) between quotation marks, each one space away from it.
    text: qsTr("« %1 »").arg(transcript)
    wrapMode: Text.Wrap
    font.family: Zarvik.textFamily
    font.pixelSize: 13
    color: Qt.rgba(1, 1, 1, 0.6)
}
