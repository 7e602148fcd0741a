import QtQuick
import QtQuick.Controls
import Coinvale.Kit

// An icon button of a bar or a header (Back, the gear): a round state layer
// while hovered or pressed and, while it has the keyboard focus, a ring in
// markColor. The mark takes the icon's colour, so it stands out wherever
// the icon does.
ToolButton {
    id: button
    property color markColor: "black"

    background: Item {
        implicitWidth: 48
        implicitHeight: 48
        Rectangle {
            objectName: "focusMark"
            anchors.centerIn: parent
            width: 40
            height: 40
            radius: 20
            color: Qt.alpha(button.markColor, button.down ? 0.16 : (button.hovered ? 0.08 : 0))
            border.width: button.visualFocus ? 2 : 0
            border.color: button.markColor
        }
    }
}
