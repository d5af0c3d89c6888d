import QtQuick
import QtQuick.Templates as T
import Tessary.Identity

// The application's button: Inter 14 semibold label, 18 of padding on each
// side, at least 36 high, on a continuous-corner rounded rectangle (radius 10)
// that is the whole hit area. `prominent` marks the main action of its row,
// `onDark` a button drawn on the overlay's dark background. A view that sets
// `isDefault` or `isCancel` makes Return/Enter or Escape click it while it is
// enabled and visible.
T.AbstractButton {
    id: button

    property bool prominent: false
    property bool onDark: false
    property bool isDefault: false
    property bool isCancel: false

    implicitWidth: Math.max(label.implicitWidth + leftPadding + rightPadding, implicitBackgroundWidth)
    implicitHeight: Math.max(36, label.implicitHeight + topPadding + bottomPadding)
    leftPadding: 18
    rightPadding: 18
    topPadding: 0
    bottomPadding: 0
    focusPolicy: Qt.StrongFocus
    opacity: Zarvik.buttonOpacity(enabled, pressed)

    Accessible.role: Accessible.Button
    Accessible.name: text

    contentItem: Text {
        id: label
        text: button.text
        font.family: Zarvik.textFamily
        font.pixelSize: 14
        font.weight: Font.DemiBold
        color: Zarvik.buttonLabel(button.prominent, button.onDark)
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideNone
    }

    background: ContinuousRectangle {
        radius: 10
        color: Zarvik.buttonFill(button.prominent, button.onDark)
    }

    Shortcut {
        sequences: ["Return", "Enter"]
        enabled: button.isDefault && button.enabled && button.visible
        onActivated: button.clicked()
    }
    Shortcut {
        sequence: "Escape"
        enabled: button.isCancel && button.enabled && button.visible
        onActivated: button.clicked()
    }
}
