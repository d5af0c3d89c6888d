import QtQuick
import QtQuick.Layouts
import Tessary.Identity

// A download under way: a thin blue bar over a light track, and the line
// under it (« 42 % · 410 Mo sur 970 Mo · 3 min restantes »).
ColumnLayout {
    id: progressLine

    property real progress: 0 // 0 to 1
    property string text

    spacing: 6

    Rectangle {
        objectName: "progressTrack"
        Layout.fillWidth: true
        implicitHeight: 6
        radius: 3
        color: Qt.rgba(Zarvik.encre.r, Zarvik.encre.g, Zarvik.encre.b, 0.1)

        Accessible.role: Accessible.ProgressBar
        Accessible.name: progressLine.text

        Rectangle {
            objectName: "progressFill"
            width: Math.max(height, parent.width * Math.min(1, Math.max(0, progressLine.progress)))
            height: parent.height
            radius: 3
            color: Zarvik.bleu
        }
    }
    Text {
        objectName: "progressText"
        Layout.fillWidth: true
        text: progressLine.text
        color: Zarvik.encre
        opacity: 0.7
        font.family: Zarvik.textFamily
        font.pixelSize: 12
        font.weight: Font.DemiBold
        elide: Text.ElideRight
    }
}
