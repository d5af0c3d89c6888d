import QtQuick
import Tessary.Identity

// A shortcut as a row of key caps, 4 apart, one per entry of
// `shortcut.keycaps` in order (repeats allowed). `shortcut` is a Shortcut
// value or any object with `keycaps` (list of strings) and `title`. Read out
// as one element: "Raccourci" followed by the title.
Row {
    id: root

    property var shortcut
    property bool onDark: false

    spacing: 4

    Accessible.role: Accessible.StaticText
    Accessible.name: qsTr("Raccourci %1").arg(shortcut ? shortcut.title : "")

    Repeater {
        model: root.shortcut ? root.shortcut.keycaps.length : 0
        Keycap {
            anchors.verticalCenter: parent ? parent.verticalCenter : undefined
            label: root.shortcut.keycaps[index]
            onDark: root.onDark
            Accessible.ignored: true
        }
    }
}
