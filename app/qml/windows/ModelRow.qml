import QtQuick
import QtQuick.Layouts
import Tessary.Identity
import Tessary.Windows

// One speech model of the settings' list: its name (with « recommandé » or
// « utilisé »), its size and a word on speed and accuracy, and what can be
// done with it: download (or resume, or try again), cancel with its
// progress, use, delete. The roles come from the models list.
ColumnLayout {
    id: row

    required property TranscriptionModel transcription
    required property string name
    required property string sizeText
    required property string downloadSizeText
    required property string summary
    required property bool installed
    required property bool active
    required property bool recommended
    required property bool downloading
    required property bool resumable

    // The texts shown, typed (bindings read them as strings).
    component Texts: QtObject {
        //: A speech model the engine uses.
        readonly property string inUse: qsTr("utilisé")
        //: The speech model recommended for the language spoken.
        readonly property string recommended: qsTr("recommandé")
        //: %1 is what a download brings over the network ("970 Mo").
        readonly property string download: qsTr("Télécharger (%1)")
        readonly property string resume: qsTr("Reprendre")
        readonly property string retry: qsTr("Réessayer")
        readonly property string cancel: qsTr("Annuler")
        readonly property string use: qsTr("Utiliser")
        readonly property string remove: qsTr("Supprimer")
    }
    readonly property Texts texts: Texts {}
    readonly property bool failed: transcription.failedModel === name && transcription.failure !== ""

    objectName: "model-" + name
    spacing: 6

    RowLayout {
        Layout.fillWidth: true
        spacing: 12

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Row {
                spacing: 8
                Text {
                    id: nameText
                    text: row.name
                    color: Zarvik.encre
                    font.family: Zarvik.textFamily
                    font.pixelSize: 14
                    font.weight: Font.DemiBold
                }
                Text {
                    objectName: "modelTag"
                    anchors.baseline: nameText.baseline
                    visible: row.active || row.recommended
                    text: row.active ? row.texts.inUse : row.texts.recommended
                    color: Zarvik.bleu
                    font.family: Zarvik.textFamily
                    font.pixelSize: 12
                    font.weight: Font.DemiBold
                }
            }
            Text {
                Layout.fillWidth: true
                text: row.summary === "" ? row.sizeText : row.sizeText + " · " + row.summary
                color: Zarvik.encre
                opacity: 0.7
                font.family: Zarvik.textFamily
                font.pixelSize: 12
                wrapMode: Text.WordWrap
            }
        }

        ZarvikButton {
            objectName: "downloadButton"
            visible: !row.installed && !row.downloading
            enabled: !row.transcription.downloading
            text: row.failed ? row.texts.retry
                : row.resumable ? row.texts.resume
                : row.texts.download.arg(row.downloadSizeText)
            prominent: row.recommended
            darkBackground: false
            onClicked: row.transcription.download(row.name)
        }
        ZarvikButton {
            objectName: "cancelButton"
            visible: row.downloading
            text: row.texts.cancel
            prominent: false
            darkBackground: false
            onClicked: row.transcription.cancel()
        }
        ZarvikButton {
            objectName: "useButton"
            visible: row.installed && !row.active
            text: row.texts.use
            prominent: false
            darkBackground: false
            onClicked: row.transcription.use(row.name)
        }
        ZarvikButton {
            objectName: "removeButton"
            visible: row.installed
            text: row.texts.remove
            prominent: false
            darkBackground: false
            onClicked: row.transcription.remove(row.name)
        }
    }
    DownloadProgress {
        Layout.fillWidth: true
        visible: row.downloading
        progress: row.transcription.progress
        text: row.transcription.progressText
    }
}
