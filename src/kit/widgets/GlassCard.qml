import QtQuick
import Coinvale.Kit

// The rounded card that frames most sections. Its one content item goes
// inside the padding; fullWidth stretches the card to its parent's width,
// otherwise it takes its content's width.
Item {
    id: card
    property var colors
    property real borderRadius: 24
    property bool fullWidth: true
    property color color: colors ? colors.surface : "white"
    property int elevation: 1
    property real padding: 0
    default property alias content: inner.data
    readonly property Item contentItem: inner.children.length > 0 ? inner.children[0] : null

    width: fullWidth && parent ? parent.width : implicitWidth
    implicitWidth: (contentItem ? contentItem.implicitWidth : 0) + 2 * padding
    implicitHeight: (contentItem ? contentItem.implicitHeight : 0) + 2 * padding

    // A soft shadow under the card, deeper with the elevation.
    Rectangle {
        anchors.fill: parent
        anchors.topMargin: card.elevation
        anchors.bottomMargin: -card.elevation
        radius: card.borderRadius
        color: Qt.rgba(0, 0, 0, 0.10 + 0.03 * card.elevation)
        visible: card.elevation > 0
    }
    Rectangle {
        anchors.fill: parent
        radius: card.borderRadius
        color: card.color
    }
    Item {
        id: inner
        anchors.fill: parent
        anchors.margins: card.padding
        onChildrenChanged: if (card.contentItem) card.contentItem.width = Qt.binding(() => inner.width)
    }
}
