import QtQuick
import Tessary.Identity
import Tessary.Overlay

// What was heard, for reference: « transcript » in small dimmed type.
Text {
    property string transcript

    text: OverlayLogic.transcriptText(transcript)
    wrapMode: Text.Wrap
    font.family: Zarvik.textFamily
    font.pixelSize: 13
    color: Qt.rgba(1, 1, 1, 0.6)
}
