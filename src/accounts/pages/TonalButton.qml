import QtQuick
import QtQuick.Controls
import Coinvale.Kit
import Coinvale.Accounts

// A tonal button: the secondary container colour behind its label, an
// optional icon before it; the label is centred, at most two lines.
Button {
    id: button
    property var colors
    property string iconName: ""
    readonly property color foreground: colors ? colors.onSecondaryContainer : "black"

    implicitHeight: 40
    leftPadding: 12
    rightPadding: 12
    Accessible.role: Accessible.Button
    Accessible.name: text
    Accessible.onPressAction: clicked()

    contentItem: Item {
      implicitWidth: row.implicitWidth
      implicitHeight: row.implicitHeight
      Row {
        id: row
        spacing: 6
        anchors.centerIn: parent
        MaterialIcon {
            visible: button.iconName.length > 0
            name: button.iconName
            size: 18
            color: button.foreground
            anchors.verticalCenter: parent.verticalCenter
        }
        Text {
            width: Math.min(implicitWidth, button.availableWidth - (button.iconName.length > 0 ? 24 : 0))
            text: button.text
            textFormat: Text.PlainText
            color: button.foreground
            font.pixelSize: 14
            font.weight: Font.Medium
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
            anchors.verticalCenter: parent.verticalCenter
        }
      }
    }
    background: Rectangle {
        radius: height / 2
        color: button.colors ? button.colors.secondaryContainer : "#E0E0E0"
        Rectangle {
            anchors.fill: parent
            radius: parent.radius
            color: button.foreground
            opacity: button.down ? 0.12 : (button.hovered ? 0.08 : 0)
        }
        // The keyboard's focus ring, 2 off the button in the page's text colour.
        Rectangle {
            objectName: "focusMark"
            anchors.fill: parent
            anchors.margins: -4
            radius: height / 2
            color: "transparent"
            visible: button.visualFocus
            border.width: 2
            border.color: button.colors ? button.colors.onSurface : "black"
        }
    }
}
