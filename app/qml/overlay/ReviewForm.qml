import QtQuick
import QtQuick.Layouts
import Tessary.Core
import Tessary.Identity
import Tessary.Overlay

// The review of a task draft: what was heard, the title, the client (the
// task is sent with it, so it is shown and editable), the due date and the
// status, a remark on a date already past, a note when the sentence asked
// for something else than a new task, and the buttons. Every edit is handed
// back as a whole draft at once. The form's own layout lies in a plain item,
// so that it lays itself out again when a remark appears or goes while it is
// shown (Qt 6.4 leaves that to an enclosing layout, which may not).
Item {
    id: root

    property string transcript
    property taskDraft draft

    signal draftEdited(taskDraft draft)
    signal copyTranscript()
    signal cancel()
    signal confirm()

    function confirmIfValid() {
        if (editor.dueDateProblem === "")
            root.confirm()
    }

    DraftEditor {
        id: editor
        draft: root.draft
        onEdited: draft => root.draftEdited(draft)
    }

    implicitWidth: form.implicitWidth
    implicitHeight: form.implicitHeight

    ColumnLayout {
        id: form
        width: root.width
        spacing: 14

        TranscriptText {
            Layout.fillWidth: true
            transcript: root.transcript
        }

        // The title shows its start and wraps over at most three lines (then
        // scrolls with the cursor); Return confirms, as in the other fields.
        Flickable {
            id: titleBox
            Layout.fillWidth: true
            implicitHeight: Math.min(title.contentHeight, titleMetrics.height * 3)
            contentWidth: width
            contentHeight: title.contentHeight
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            interactive: false

            FontMetrics {
                id: titleMetrics
                font: title.font
            }

            TextEdit {
                id: title
                objectName: "title"
                width: titleBox.width
                text: editor.title
                textFormat: TextEdit.PlainText
                wrapMode: TextEdit.Wrap
                font.family: Zarvik.displayFamily
                font.pixelSize: 18
                font.bold: true
                color: "white"
                selectionColor: Zarvik.bleu
                focus: root.visible
                Accessible.name: placeholder.text
                onTextChanged: editor.title = text
                onCursorRectangleChanged: {
                    if (cursorRectangle.y < titleBox.contentY)
                        titleBox.contentY = cursorRectangle.y
                    else if (cursorRectangle.y + cursorRectangle.height > titleBox.contentY + titleBox.height)
                        titleBox.contentY = cursorRectangle.y + cursorRectangle.height - titleBox.height
                }
                Keys.onReturnPressed: event => root.confirmIfValid()
                Keys.onEnterPressed: event => root.confirmIfValid()
                Keys.onTabPressed: event => { nextItemInFocusChain().forceActiveFocus(Qt.TabFocusReason) }

                Text {
                    id: placeholder
                    anchors.fill: parent
                    visible: title.text.length === 0
                    text: qsTr("Titre de la tâche")
                    font: title.font
                    color: Qt.rgba(1, 1, 1, 0.35)
                }
            }
        }

        FormField {
            objectName: "client"
            Layout.fillWidth: true
            //: The review form's field of the task's client (a company or a person).
            label: qsTr("Client")
            placeholder: qsTr("Aucun client")
            text: editor.client
            onEdited: text => editor.client = text
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: 10

            FormField {
                objectName: "dueDate"
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignBottom
                label: qsTr("Échéance")
                //: The date format of the due date field (year-month-day, as typed).
                placeholder: qsTr("AAAA-MM-JJ")
                text: editor.dueDate
                onEdited: text => editor.dueDate = text
            }
            ColumnLayout {
                Layout.alignment: Qt.AlignBottom
                Layout.fillWidth: false
                spacing: 4
                FieldLabel {
                    id: statusLabel
                    //: The label above the task's status (to do, in progress…).
                    label: qsTr("Statut")
                }
                StatusPicker {
                    objectName: "statusPicker"
                    labels: editor.statusLabels
                    selected: editor.statusIndex
                    onPicked: index => editor.statusIndex = index
                    Accessible.name: statusLabel.label
                }
            }
        }

        Text {
            objectName: "dueDateProblem"
            visible: editor.dueDateProblem !== ""
            Layout.fillWidth: true
            text: editor.dueDateProblem
            wrapMode: Text.Wrap
            font.family: Zarvik.textFamily
            font.pixelSize: 12
            font.weight: Font.DemiBold
            color: "#ffb4a8"
        }

        Text {
            objectName: "dueDateRemark"
            visible: editor.dueDateRemark !== ""
            Layout.fillWidth: true
            text: editor.dueDateRemark
            wrapMode: Text.Wrap
            font.family: Zarvik.textFamily
            font.pixelSize: 12
            color: Qt.rgba(1, 1, 1, 0.75)
        }

        Text {
            visible: editor.updateNoteShown
            Layout.fillWidth: true
            text: qsTr("Cette phrase ressemble à une mise à jour. Pour l'instant, je ne sais que créer une tâche.")
            wrapMode: Text.Wrap
            font.family: Zarvik.textFamily
            font.pixelSize: 12
            color: Qt.rgba(1, 1, 1, 0.6)
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: 10
            ZarvikButton {
                text: qsTr("Copier le texte")
                darkBackground: true
                onClicked: root.copyTranscript()
            }
            Item { Layout.fillWidth: true }
            ZarvikButton {
                objectName: "cancel"
                text: qsTr("Annuler")
                darkBackground: true
                isCancel: true
                onClicked: root.cancel()
            }
            ZarvikButton {
                objectName: "confirm"
                text: qsTr("Créer la tâche")
                prominent: true
                darkBackground: true
                isDefault: true
                enabled: editor.dueDateProblem === ""
                onClicked: root.confirm()
            }
        }
    }
}
