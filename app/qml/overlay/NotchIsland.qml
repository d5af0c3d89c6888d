import QtQuick
import Tessary.Identity
import Tessary.Overlay

// The black island growing out of the notch: the content padded at the top
// by the notch's height, as wide as an open island, on the island's outline;
// scaled towards the notch (or only faded with reduce motion) as
// `state.progress` moves. Framed in the panel's square, aligned to the top.
Item {
    id: root

    required property NotchState state
    property Item content

    width: Zarvik.units.panelSide
    height: Zarvik.units.panelSide

    onContentChanged: {
        if (!content)
            return
        content.parent = slot
        content.width = Qt.binding(() => slot.width)
    }

    Item {
        id: island
        objectName: "island"
        width: Zarvik.units.islandWidth
        height: root.state.notch.height + (root.content ? root.content.implicitHeight : 0)
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.top: parent.top
        opacity: root.state.islandOpacity
        transform: Scale {
            origin.x: island.width / 2
            origin.y: 0
            xScale: root.state.scaleX
            yScale: root.state.scaleY
        }
        onHeightChanged: root.state.islandHeight = height
        Component.onCompleted: root.state.islandHeight = height

        NotchShape {
            anchors.fill: parent
            color: "black"
        }

        Item {
            id: slot
            y: root.state.notch.height
            width: parent.width
            height: root.content ? root.content.implicitHeight : 0
            opacity: root.state.contentOpacity
        }
    }
}
