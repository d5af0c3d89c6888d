import QtQuick
import QtQuick.Layouts
import Tessary.Core
import Tessary.Identity
import Tessary.Overlay

// What the island shows for one moment of a session, drawn from plain
// values: the header (mascot, status word, key caps while listening) and the
// content of the phase. It decides nothing itself (OverlayLogic does), calls
// nothing but its four actions and changes nothing but the draft, which it
// hands back through draftEdited.
Item {
    id: root

    required property phase phase
    property string transcript
    property bool micLive
    // The copied text was also pasted into the active window.
    property bool pasted
    property shortcut shortcut
    // Whether `shortcut` dictates: its key caps show only then.
    property bool shortcutRegistered: true
    property taskDraft draft
    // The island showing this view, when there is one: animations (the
    // mascot's pulse) run only while it is on screen.
    property NotchState notch
    property bool animate: notch ? notch.shown : true

    signal draftEdited(taskDraft draft)
    signal reviewAsTask()
    signal copyTranscript()
    signal cancel()
    signal confirm()

    readonly property int content: OverlayLogic.content(phase, transcript)
    readonly property var texts: OverlayLogic.texts
    readonly property color dimmed: Qt.rgba(1, 1, 1, 0.6)

    implicitWidth: 460
    implicitHeight: stack.implicitHeight + 12 + 20

    ColumnLayout {
        id: stack
        x: 28
        y: 12
        width: root.width - 56
        spacing: 16

        // The header: mascot, status word, a flexible space and, while
        // listening, the key caps on the trailing side; caps too wide to sit
        // beside the status word take a line of their own below it.
        Item {
            id: header
            Layout.fillWidth: true
            readonly property real spacing: 12
            // Caps on a line of their own sit this close under the row, as
            // close as they sit to each other.
            readonly property real capsLineGap: 4
            readonly property bool capsShown: OverlayLogic.showsKeycaps(root.phase) && root.shortcutRegistered
            readonly property bool capsOnOwnLine: capsShown
                && OverlayLogic.keycapsOnOwnLine(caps.implicitWidth, stack.width)
            readonly property real rowHeight: Math.max(spark.height, status.height,
                                                       capsShown && !capsOnOwnLine ? caps.height : 0)
            implicitHeight: capsOnOwnLine ? rowHeight + capsLineGap + caps.height : rowHeight

            Spark {
                id: spark
                y: (header.rowHeight - height) / 2
                size: 34
                color: Zarvik.bleu
                lively: root.animate && OverlayLogic.sparkLively(root.phase, root.micLive)
            }
            DotMatrixText {
                id: status
                x: spark.width + header.spacing
                y: (header.rowHeight - height) / 2
                width: implicitWidth
                height: implicitHeight
                text: OverlayLogic.statusLabel(root.phase, root.micLive)
                dot: 2.6
                color: Zarvik.bleuTresClair
            }
            ShortcutKeycaps {
                id: caps
                visible: header.capsShown
                x: header.width - width
                y: header.capsOnOwnLine ? header.rowHeight + header.capsLineGap
                                        : (header.rowHeight - height) / 2
                keycaps: root.shortcut.keycaps
                title: root.shortcut.title
                darkBackground: true
            }
        }

        // listening, something heard
        Text {
            visible: root.content === OverlayLogic.LiveTranscript
            Layout.fillWidth: true
            text: root.transcript
            wrapMode: Text.Wrap
            font.family: Zarvik.textFamily
            font.pixelSize: 15
            color: "white"
            Accessible.name: root.texts.heardLabel + root.transcript
        }
        // listening, nothing heard yet
        Text {
            visible: root.content === OverlayLogic.Hint
            Layout.fillWidth: true
            text: root.texts.hint
            wrapMode: Text.Wrap
            font.family: Zarvik.textFamily
            font.pixelSize: 14
            color: Qt.rgba(1, 1, 1, 0.7)
        }
        // working, and a failure that keeps what was said
        TranscriptText {
            visible: root.content === OverlayLogic.Heard
                     || OverlayLogic.failureKeepsTranscript(root.phase, root.transcript)
            Layout.fillWidth: true
            transcript: root.transcript
        }

        // copied
        Text {
            visible: root.content === OverlayLogic.Copied
            Layout.fillWidth: true
            text: root.transcript
            wrapMode: Text.Wrap
            maximumLineCount: 4
            elide: Text.ElideRight
            font.family: Zarvik.textFamily
            font.pixelSize: 14
            color: "white"
        }
        RowLayout {
            visible: root.content === OverlayLogic.Copied
            Layout.fillWidth: true
            spacing: 10
            Text {
                objectName: "copiedNote"
                text: root.pasted ? root.texts.pastedNote : root.texts.copiedNote
                font.family: Zarvik.textFamily
                font.pixelSize: 12
                color: root.dimmed
            }
            Item { Layout.fillWidth: true }
            ZarvikButton {
                text: root.texts.reviewAsTask
                darkBackground: true
                onClicked: root.reviewAsTask()
            }
        }

        // failed
        Text {
            visible: root.content === OverlayLogic.Failed
            Layout.fillWidth: true
            text: OverlayLogic.failureMessage(root.phase)
            wrapMode: Text.Wrap
            font.family: Zarvik.textFamily
            font.pixelSize: 14
            color: "white"
        }
        RowLayout {
            visible: root.content === OverlayLogic.Failed
            Layout.fillWidth: true
            spacing: 10
            Item { Layout.fillWidth: true }
            ZarvikButton {
                objectName: "copyTranscript"
                visible: OverlayLogic.failureKeepsTranscript(root.phase, root.transcript)
                text: root.texts.copyTranscript
                darkBackground: true
                onClicked: root.copyTranscript()
            }
            ZarvikButton {
                objectName: "close"
                text: root.texts.close
                darkBackground: true
                isCancel: true
                onClicked: root.cancel()
            }
        }

        // review
        ReviewForm {
            visible: root.content === OverlayLogic.ReviewForm
            Layout.fillWidth: true
            transcript: root.transcript
            draft: root.draft
            onDraftEdited: draft => root.draftEdited(draft)
            onCopyTranscript: root.copyTranscript()
            onCancel: root.cancel()
            onConfirm: root.confirm()
        }
    }
}
