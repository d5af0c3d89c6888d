pragma ComponentBehavior: Bound
import QtQuick
import Tessary.Identity

// A shortcut as a row of key caps, 4 apart, one per entry of `keycaps` in
// order (repeats allowed). Read out as one element: "Raccourci " followed by
// `title`.
Row {
    id: root

    property list<string> keycaps
    property string title
    property bool darkBackground: false

    spacing: 4

    Accessible.role: Accessible.StaticText
    Accessible.name: "Raccourci " + title

    Repeater {
        model: root.keycaps
        Keycap {
            required property string modelData
            anchors.verticalCenter: parent ? parent.verticalCenter : undefined
            label: modelData
            darkBackground: root.darkBackground
            Accessible.ignored: true
        }
    }
}
