import QtQuick
import QtQuick.Layouts
import Tessary.Core
import Tessary.Identity
import Tessary.Overlay

// What the island shows for one moment of a session, drawn from plain
// values: the header (mascot, status word, key caps while listening) and the
// content of the phase. It decides nothing itself (its OverlayContent does),
// calls nothing but its four actions and changes nothing but the draft, which
// it hands back through draftEdited.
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

    readonly property color dimmed: Qt.rgba(1, 1, 1, 0.6)

    implicitWidth: Zarvik.units.islandWidth
    implicitHeight: stack.implicitHeight + Zarvik.units.contentTopMargin + Zarvik.units.contentBottomMargin

    OverlayContent {
        id: content
        phase: root.phase
        transcript: root.transcript
        micLive: root.micLive
        shortcutRegistered: root.shortcutRegistered
    }

    ColumnLayout {
        id: stack
        x: Zarvik.units.contentSideMargin
        y: Zarvik.units.contentTopMargin
        width: root.width - 2 * Zarvik.units.contentSideMargin
        spacing: Zarvik.units.contentSpacing

        // The header: mascot, status word, a flexible space and, while
        // listening, the key caps on the trailing side; caps too wide to sit
        // beside the status word take a line of their own below it.
        Item {
            id: header
            Layout.fillWidth: true
            readonly property bool capsOnOwnLine: content.keycapsShown
                && content.keycapsOnOwnLine(caps.implicitWidth, stack.width)
            readonly property real rowHeight: Math.max(spark.height, status.height,
                                                       content.keycapsShown && !capsOnOwnLine ? caps.height : 0)
            implicitHeight: capsOnOwnLine ? rowHeight + Zarvik.units.keycapsLineGap + caps.height : rowHeight

            Spark {
                id: spark
                y: (header.rowHeight - height) / 2
                size: Zarvik.units.sparkSize
                color: Zarvik.bleu
                lively: root.animate && content.sparkLively
            }
            DotMatrixText {
                id: status
                x: spark.width + Zarvik.units.headerSpacing
                y: (header.rowHeight - height) / 2
                width: implicitWidth
                height: implicitHeight
                text: content.statusLabel
                dot: Zarvik.units.statusDot
                color: Zarvik.bleuTresClair
            }
            ShortcutKeycaps {
                id: caps
                visible: content.keycapsShown
                x: header.width - width
                y: header.capsOnOwnLine ? header.rowHeight + Zarvik.units.keycapsLineGap
                                        : (header.rowHeight - height) / 2
                keycaps: root.shortcut.keycaps
                title: root.shortcut.title
                darkBackground: true
            }
        }

        // listening, something heard
        Text {
            visible: content.kind === OverlayContent.LiveTranscript
            Layout.fillWidth: true
            text: root.transcript
            wrapMode: Text.Wrap
            font.family: Zarvik.textFamily
            font.pixelSize: 15
            color: "white"
            //: What a screen reader says of the text heard so far (%1).
            Accessible.name: qsTr("Texte entendu : %1").arg(root.transcript)
        }
        // listening, nothing heard yet
        Text {
            visible: content.kind === OverlayContent.Hint
            Layout.fillWidth: true
            text: qsTr("Parle, puis refais le raccourci. Échap pour annuler.")
            wrapMode: Text.Wrap
            font.family: Zarvik.textFamily
            font.pixelSize: 14
            color: Qt.rgba(1, 1, 1, 0.7)
        }
        // working, and a failure that keeps what was said
        TranscriptText {
            objectName: "heard"
            visible: content.kind === OverlayContent.Heard || content.keepsTranscript
            Layout.fillWidth: true
            transcript: root.transcript
        }

        // copied
        Text {
            visible: content.kind === OverlayContent.Copied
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
            visible: content.kind === OverlayContent.Copied
            Layout.fillWidth: true
            spacing: 10
            Text {
                objectName: "copiedNote"
                text: root.pasted ? qsTr("Collé dans la fenêtre active.")
                                  : qsTr("Dans le presse-papiers, prêt à coller.")
                font.family: Zarvik.textFamily
                font.pixelSize: 12
                color: root.dimmed
            }
            Item { Layout.fillWidth: true }
            ZarvikButton {
                //: The button that turns the copied text into a task to review.
                text: qsTr("En faire une tâche")
                darkBackground: true
                onClicked: root.reviewAsTask()
            }
        }

        // failed
        Text {
            objectName: "failureMessage"
            visible: content.kind === OverlayContent.Failed
            Layout.fillWidth: true
            text: root.phase.message
            wrapMode: Text.Wrap
            font.family: Zarvik.textFamily
            font.pixelSize: 14
            color: "white"
        }
        RowLayout {
            visible: content.kind === OverlayContent.Failed
            Layout.fillWidth: true
            spacing: 10
            Item { Layout.fillWidth: true }
            ZarvikButton {
                objectName: "copyTranscript"
                visible: content.keepsTranscript
                text: qsTr("Copier le texte")
                darkBackground: true
                onClicked: root.copyTranscript()
            }
            ZarvikButton {
                objectName: "close"
                text: qsTr("Fermer")
                darkBackground: true
                isCancel: true
                onClicked: root.cancel()
            }
        }

        // review
        ReviewForm {
            visible: content.kind === OverlayContent.ReviewForm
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
