import QtQuick
import Tessary.Overlay

// The overlay of the live session: an OverlayView bound to the dictation
// and preferences controllers. Edits of the draft go straight into the
// controller's draft; confirming starts the save and returns at once.
OverlayView {
    id: root

    required property QtObject dictation
    required property QtObject preferences

    phase: dictation.phase
    transcript: dictation.transcript
    micLive: dictation.micLive
    pasted: dictation.pasted
    // No key caps when no shortcut answers.
    shortcut: preferences.shortcutRegistered ? preferences.shortcut : null
    draft: dictation.draft

    onDraftEdited: draft => dictation.draft = draft
    onReviewAsTask: dictation.reviewAsTask()
    onCopyTranscript: dictation.copyToClipboard(dictation.transcript)
    onCancel: dictation.cancel()
    onConfirm: dictation.requestConfirm()
}
