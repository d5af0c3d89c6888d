import QtQuick
import Tessary.Identity

// The application's button: Inter 14 semibold label, 18 of padding on each
// side, at least 36 high, on a continuous-corner rounded rectangle (radius 10)
// that is the whole hit area. `prominent` marks the main action of its row,
// `darkBackground` a button drawn on the overlay's dark background. A view that sets
// `isDefault` or `isCancel` makes Return/Enter or Escape click it while it is
// enabled and visible. Space clicks it when it has the focus.
Item {
    id: button

    property string text
    property bool prominent: false
    property bool darkBackground: false
    property bool isDefault: false
    property bool isCancel: false
    readonly property bool pressed: area.pressed && area.containsMouse

    signal clicked()

    implicitWidth: label.implicitWidth + 36
    implicitHeight: Math.max(36, label.implicitHeight)
    opacity: Zarvik.buttonOpacity(enabled, pressed)
    activeFocusOnTab: true

    Accessible.role: Accessible.Button
    Accessible.name: text
    Accessible.onPressAction: if (enabled) clicked()

    Keys.onSpacePressed: if (enabled) clicked()

    ContinuousRectangle {
        anchors.fill: parent
        radius: 10
        color: Zarvik.buttonFill(button.prominent, button.darkBackground)
    }
    Text {
        id: label
        anchors.centerIn: parent
        text: button.text
        font.family: Zarvik.textFamily
        font.pixelSize: 14
        font.weight: Font.DemiBold
        color: Zarvik.buttonLabel(button.prominent, button.darkBackground)
        Accessible.ignored: true
    }
    MouseArea {
        id: area
        anchors.fill: parent
        enabled: button.enabled
        cursorShape: Qt.PointingHandCursor
        onClicked: button.clicked()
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
