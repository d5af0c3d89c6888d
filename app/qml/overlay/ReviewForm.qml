import QtQuick
import QtQuick.Layouts
import Tessary.Identity
import Tessary.Overlay

// The review of a task draft: what was heard, the title, the due date and
// the status, a note when the sentence asked for something else than a new
// task, and the buttons. Every edit is handed back as a whole draft at once.
ColumnLayout {
    id: root

    property string transcript
    property var draft
    readonly property var texts: OverlayLogic.texts

    signal draftEdited(var draft)
    signal copyTranscript()
    signal cancel()
    signal confirm()

    spacing: 14

    TranscriptText {
        Layout.fillWidth: true
        transcript: root.transcript
    }

    TextInput {
        id: title
        objectName: "title"
        Layout.fillWidth: true
        text: OverlayLogic.title(root.draft)
        font.family: Zarvik.displayFamily
        font.pixelSize: 18
        font.bold: true
        color: "white"
        selectionColor: Zarvik.bleu
        clip: true
        focus: root.visible
        Accessible.name: root.texts.titlePlaceholder
        onTextEdited: root.draftEdited(OverlayLogic.withTitle(root.draft, text))

        Text {
            anchors.fill: parent
            visible: title.text.length === 0
            text: root.texts.titlePlaceholder
            font: title.font
            color: Qt.rgba(1, 1, 1, 0.35)
        }
    }

    RowLayout {
        Layout.fillWidth: true
        spacing: 10

        FormField {
            objectName: "dueDate"
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignBottom
            label: root.texts.dueDate
            placeholder: root.texts.dueDatePlaceholder
            text: OverlayLogic.dueDate(root.draft)
            onEdited: text => root.draftEdited(OverlayLogic.withDueDate(root.draft, text))
        }
        ColumnLayout {
            Layout.alignment: Qt.AlignBottom
            Layout.fillWidth: false
            spacing: 4
            FieldLabel {
                label: root.texts.status
            }
            StatusPicker {
                objectName: "statusPicker"
                selected: OverlayLogic.statusIndex(root.draft)
                onPicked: index => root.draftEdited(OverlayLogic.withStatus(root.draft, index))
            }
        }
    }

    Text {
        visible: OverlayLogic.showsUpdateNote(root.draft)
        Layout.fillWidth: true
        text: root.texts.updateNote
        wrapMode: Text.Wrap
        font.family: Zarvik.textFamily
        font.pixelSize: 12
        color: Qt.rgba(1, 1, 1, 0.6)
    }

    RowLayout {
        Layout.fillWidth: true
        spacing: 10
        ZarvikButton {
            text: root.texts.copyTranscript
            onDark: true
            onClicked: root.copyTranscript()
        }
        Item { Layout.fillWidth: true }
        ZarvikButton {
            objectName: "cancel"
            text: root.texts.cancel
            onDark: true
            isCancel: true
            onClicked: root.cancel()
        }
        ZarvikButton {
            objectName: "confirm"
            text: root.texts.confirm
            prominent: true
            onDark: true
            isDefault: true
            onClicked: root.confirm()
        }
    }
}
