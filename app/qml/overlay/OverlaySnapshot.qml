import QtQuick
import Tessary.Core
import Tessary.Identity
import Tessary.Overlay

// One picture of the overlay series: an open island over an OverlayView of
// fixed values, framed `frameHeight` high and as wide as the panel, aligned
// to the top, on a full-bleed light grey background. Its actions do nothing
// and its draft is read only.
Rectangle {
    id: root

    required property NotchState notchState
    required property phase phase
    property string transcript
    property shortcut shortcut
    property taskDraft draft
    property real frameHeight: 190

    width: Zarvik.units.panelSide
    height: frameHeight
    color: Zarvik.grisClair
    clip: true

    NotchIsland {
        state: root.notchState
        content: OverlayView {
            phase: root.phase
            transcript: root.transcript
            micLive: true
            shortcut: root.shortcut
            draft: root.draft
        }
    }
}
