import QtQuick
import Tessary.Core
import Tessary.Overlay

// The overlay of the live session: an OverlayView bound to the dictation
// and preferences controllers. Edits of the draft go straight into the
// controller's draft; confirming starts the save and returns at once.
OverlayView {
    id: root

    required property DictationController dictation
    required property PreferencesController preferences

    phase: root.dictation.phase
    transcript: root.dictation.transcript
    micLive: root.dictation.micLive
    pasted: root.dictation.pasted
    shortcut: root.preferences.shortcut
    // No key caps when no shortcut answers.
    shortcutRegistered: root.preferences.shortcutRegistered
    draft: root.dictation.draft

    onDraftEdited: draft => root.dictation.draft = draft
    onReviewAsTask: root.dictation.reviewAsTask()
    onCopyTranscript: root.dictation.copyToClipboard(root.dictation.transcript)
    onCancel: root.dictation.cancel()
    onConfirm: root.dictation.requestConfirm()
}
