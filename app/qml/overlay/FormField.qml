import QtQuick
import QtQuick.Layouts
import Tessary.Identity

// A labelled one-line text field on a faint rounded background.
ColumnLayout {
    id: root

    property string label
    property string text
    property string placeholder
    readonly property alias input: input

    signal edited(string text)

    spacing: 4

    FieldLabel {
        label: root.label
    }
    ContinuousRectangle {
        Layout.fillWidth: true
        implicitHeight: 30
        radius: 8
        color: Qt.rgba(1, 1, 1, 0.12)

        TextInput {
            id: input
            anchors.fill: parent
            anchors.leftMargin: 10
            anchors.rightMargin: 10
            verticalAlignment: TextInput.AlignVCenter
            clip: true
            text: root.text
            font.family: Zarvik.textFamily
            font.pixelSize: 14
            color: "white"
            selectionColor: Zarvik.bleu
            Accessible.name: root.label
            onTextEdited: root.edited(text)

            Text {
                anchors.fill: parent
                verticalAlignment: Text.AlignVCenter
                visible: input.text.length === 0
                text: root.placeholder
                font: input.font
                color: Qt.rgba(1, 1, 1, 0.35)
            }
        }
    }
}
