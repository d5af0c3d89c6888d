pragma ComponentBehavior: Bound
import QtQuick
import Tessary.Identity

// A segmented choice over the task statuses, one segment per label in their
// order; the selected segment is light blue with black semibold text. Its
// user names it (Accessible.name).
ContinuousRectangle {
    id: root

    property list<string> labels
    property int selected: 0

    signal picked(int index)

    implicitWidth: segments.implicitWidth + 4
    implicitHeight: 30
    radius: 8
    color: Qt.rgba(1, 1, 1, 0.12)
    Accessible.role: Accessible.PageTabList

    Row {
        id: segments
        anchors.centerIn: parent
        spacing: 2

        Repeater {
            model: root.labels

            ContinuousRectangle {
                id: segment
                required property string modelData
                required property int index
                readonly property bool isSelected: index === root.selected

                objectName: "status-" + index
                width: caption.implicitWidth + 16
                height: 26
                radius: 6
                color: isSelected ? Zarvik.bleuTresClair : "transparent"
                Accessible.role: Accessible.PageTab
                Accessible.name: modelData
                Accessible.selected: isSelected

                Text {
                    id: caption
                    anchors.centerIn: parent
                    text: segment.modelData
                    font.family: Zarvik.textFamily
                    font.pixelSize: 13
                    font.weight: segment.isSelected ? Font.DemiBold : Font.Normal
                    color: segment.isSelected ? "black" : Qt.rgba(1, 1, 1, 0.75)
                    fontSizeMode: Text.HorizontalFit
                    minimumPixelSize: 11
                    elide: Text.ElideRight
                }
                MouseArea {
                    anchors.fill: parent
                    onClicked: root.picked(segment.index)
                }
            }
        }
    }
}
