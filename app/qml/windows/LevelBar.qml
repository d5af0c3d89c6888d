import QtQuick
import Tessary.Identity
import Tessary.Windows

// How loud the chosen microphone is, live: a blue bar over a light track,
// its length the model's level. The microphone is listened to while the
// bar is on screen (visible, in a shown window).
Item {
    id: bar

    required property MicrophoneModel microphone
    // The track under the bar: a shade apart from what it is drawn on.
    property color trackColor: Zarvik.grisClair
    readonly property bool listening: visible && Window.window !== null && Window.window.visible

    implicitWidth: 160
    implicitHeight: 8

    Accessible.role: Accessible.ProgressBar
    Accessible.name: qsTr("Niveau du micro")

    onListeningChanged: microphone.showLevel(bar, listening)
    Component.onCompleted: microphone.showLevel(bar, listening)
    Component.onDestruction: microphone.showLevel(bar, false)

    Rectangle {
        anchors.fill: parent
        radius: height / 2
        color: bar.trackColor
    }
    Rectangle {
        objectName: "levelFill"
        height: parent.height
        radius: height / 2
        width: Math.max(height, parent.width * bar.microphone.level)
        visible: bar.microphone.level > 0
        color: Zarvik.bleu
    }
}
