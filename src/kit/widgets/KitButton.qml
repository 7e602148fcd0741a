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
    // The focus ring's colour; it must stand out against what is around the button.
    property color markColor: filled ? fillColor : textColor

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
        // The keyboard's focus ring: around a filled button it stands 2 off
        // the fill, so the ground between shows it as a ring of its own.
        Rectangle {
            objectName: "focusMark"
            readonly property real offset: button.filled ? 4 : 2
            anchors.fill: parent
            anchors.margins: -offset
            radius: parent.radius + offset
            color: "transparent"
            visible: button.visualFocus
            border.width: 2
            border.color: button.markColor
        }
    }
}
