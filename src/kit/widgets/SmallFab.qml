import QtQuick
import QtQuick.Controls
import Coinvale.Kit

// The small floating button of a page (add, withdraw): one size, shape and
// shadow for all, in the scheme's primary container, with its tip above it
// while hovered.
RoundButton {
    id: button
    property var colors
    property string iconName
    property string tip
    // The item the tip must stay inside.
    property Item tipBounds: null

    width: 40
    height: 40
    focusPolicy: Qt.StrongFocus
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()
    radius: 12
    Accessible.role: Accessible.Button
    Accessible.name: tip
    Accessible.description: tip
    Accessible.onPressAction: clicked()
    contentItem: MaterialIcon {
        name: button.iconName
        color: button.colors ? button.colors.onPrimaryContainer : "black"
    }
    background: Rectangle {
        radius: 12
        color: button.colors ? button.colors.primaryContainer : "#E0E0E0"
        // The shadow: the same for every small button.
        Rectangle {
            z: -1
            anchors.fill: parent
            anchors.topMargin: 2
            anchors.bottomMargin: -2
            radius: parent.radius
            color: Qt.rgba(0, 0, 0, 0.2)
        }
        // Press and hover state layer.
        Rectangle {
            anchors.fill: parent
            radius: parent.radius
            color: button.colors ? button.colors.onPrimaryContainer : "black"
            opacity: button.down ? 0.16 : (button.visualFocus ? 0.12 : (button.hovered ? 0.08 : 0))
        }
        // The keyboard's focus ring.
        Rectangle {
            objectName: "focusMark"
            anchors.fill: parent
            anchors.margins: -3
            radius: parent.radius + 3
            color: "transparent"
            visible: button.visualFocus
            border.width: 2
            border.color: button.colors ? button.colors.primary : "black"
        }
    }
    HoverTip {
        text: button.tip
        shown: button.hovered
        above: true
        bounds: button.tipBounds
    }
}
