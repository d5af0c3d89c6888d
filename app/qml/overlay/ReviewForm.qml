import QtQuick
import QtQuick.Layouts
import Tessary.Core
import Tessary.Identity
import Tessary.Overlay

// The review of a task draft: what was heard, the title, the due date and
// the status, a note when the sentence asked for something else than a new
// task, and the buttons. Every edit is handed back as a whole draft at once.
ColumnLayout {
    id: root

    property string transcript
    property taskDraft draft
    readonly property var texts: OverlayLogic.texts

    signal draftEdited(taskDraft draft)
    signal copyTranscript()
    signal cancel()
    signal confirm()

    readonly property string dueDateProblem: OverlayLogic.dueDateProblem(root.draft)

    function confirmIfValid() {
        if (root.dueDateProblem === "")
            root.confirm()
    }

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
            text: OverlayLogic.title(root.draft)
            textFormat: TextEdit.PlainText
            wrapMode: TextEdit.Wrap
            font.family: Zarvik.displayFamily
            font.pixelSize: 18
            font.bold: true
            color: "white"
            selectionColor: Zarvik.bleu
            focus: root.visible
            Accessible.name: root.texts.titlePlaceholder
            onTextChanged: if (text !== OverlayLogic.title(root.draft)) root.draftEdited(OverlayLogic.withTitle(root.draft, text))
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
                anchors.fill: parent
                visible: title.text.length === 0
                text: root.texts.titlePlaceholder
                font: title.font
                color: Qt.rgba(1, 1, 1, 0.35)
            }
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
        objectName: "dueDateProblem"
        visible: root.dueDateProblem !== ""
        Layout.fillWidth: true
        text: root.dueDateProblem
        wrapMode: Text.Wrap
        font.family: Zarvik.textFamily
        font.pixelSize: 12
        font.weight: Font.DemiBold
        color: "#ffb4a8"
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
            darkBackground: true
            onClicked: root.copyTranscript()
        }
        Item { Layout.fillWidth: true }
        ZarvikButton {
            objectName: "cancel"
            text: root.texts.cancel
            darkBackground: true
            isCancel: true
            onClicked: root.cancel()
        }
        ZarvikButton {
            objectName: "confirm"
            text: root.texts.confirm
            prominent: true
            darkBackground: true
            isDefault: true
            enabled: root.dueDateProblem === ""
            onClicked: root.confirm()
        }
    }
}
