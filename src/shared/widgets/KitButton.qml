import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Coinvale.Kit

// A dialog or form button: a text button, or a filled one in fillColor.
Button {
    id: button
    property bool filled: false
    property color fillColor: Material.accentColor
    property color textColor: filled ? "white" : Material.accentColor

    flat: true
    Material.foreground: textColor
    font.pixelSize: 14
    font.weight: Font.Medium
    font.capitalization: Font.MixedCase
    leftPadding: 16
    rightPadding: 16
    Accessible.role: Accessible.Button
    Accessible.name: text
    Accessible.onPressAction: button.clicked()

    contentItem: Text {
        text: button.text
        textFormat: Text.PlainText
        font: button.font
        color: button.enabled ? button.textColor : Qt.rgba(button.textColor.r, button.textColor.g, button.textColor.b, 0.38)
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }
    // Drawn here: the style's shadowed background needs a GPU scene graph.
    background: Rectangle {
        implicitWidth: 64
        implicitHeight: 36
        radius: 18
        color: button.filled ? (button.enabled ? button.fillColor : Qt.rgba(0, 0, 0, 0.12)) : "transparent"
        Rectangle {
            anchors.fill: parent
            radius: parent.radius
            color: button.textColor
            opacity: button.down ? 0.16 : (button.visualFocus ? 0.12 : (button.hovered ? 0.08 : 0))
        }
        // The keyboard's focus ring.
        Rectangle {
            objectName: "focusMark"
            anchors.fill: parent
            anchors.margins: -2
            radius: parent.radius + 2
            color: "transparent"
            visible: button.visualFocus
            border.width: 2
            border.color: button.filled ? button.fillColor : button.textColor
        }
    }
}
