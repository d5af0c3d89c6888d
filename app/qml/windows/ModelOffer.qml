import QtQuick
import QtQuick.Layouts
import Tessary.Identity
import Tessary.Windows

// The speech model recommended for the language spoken, on a white card:
// what it brings, its download (progress, cancel, resume), why the last
// attempt failed, or that it is in place. `transcription` decides it all.
ContinuousRectangle {
    id: card

    required property TranscriptionModel transcription
    readonly property bool downloading: transcription.offer === TranscriptionModel.Downloading

    radius: 16
    color: "white"
    implicitHeight: offerColumn.implicitHeight + 40

    ColumnLayout {
        id: offerColumn
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 20
        spacing: 12

        Text {
            objectName: "offerText"
            Layout.fillWidth: true
            text: card.transcription.offerText
            color: Zarvik.encre
            opacity: 0.7
            font.family: Zarvik.textFamily
            font.pixelSize: 13
            wrapMode: Text.WordWrap
        }
        DownloadProgress {
            objectName: "offerProgress"
            Layout.fillWidth: true
            visible: card.downloading
            progress: card.transcription.progress
            text: card.transcription.progressText
        }
        Text {
            objectName: "offerFailure"
            Layout.fillWidth: true
            visible: card.transcription.offer === TranscriptionModel.Failed
            text: card.transcription.failure
            color: Zarvik.bleu
            font.family: Zarvik.textFamily
            font.pixelSize: 13
            font.weight: Font.DemiBold
            wrapMode: Text.WordWrap
        }
        ZarvikButton {
            objectName: "offerButton"
            visible: card.transcription.offer !== TranscriptionModel.Installed
            text: card.transcription.offerAction
            prominent: !card.downloading
            darkBackground: false
            onClicked: card.transcription.act()
        }
    }
}
