import QtQuick
import Coinvale

// "Create Account" at the foot of the overview: a tap asks for a name and a
// currency, creates the account and opens it.
GlassCard {
    id: button
    objectName: "createAccountButton"
    property bool dark: false
    readonly property color foreground: dark ? "white" : "black"

    borderRadius: 20
    elevation: 6
    color: dark ? "black" : "white"
    implicitHeight: 56
    // Switched off while the accounts cannot be saved (no device key).
    opacity: enabled ? 1 : 0.38

    CreateAccountController {
        id: controller
        objectName: "createAccountController"
        colors: button.colors
    }

    Item {
        height: 56
        Row {
            anchors.centerIn: parent
            width: Math.min(implicitWidth, parent.width - 24)
            spacing: 6
            MaterialIcon {
                id: plus
                name: "add"
                color: button.foreground
                anchors.verticalCenter: parent.verticalCenter
            }
            Text {
                objectName: "createAccountLabel"
                width: Math.min(implicitWidth, button.width - 24 - plus.width - 6)
                text: "Create Account"
                textFormat: Text.PlainText
                color: button.foreground
                font.pixelSize: 16
                font.weight: Font.DemiBold
                fontSizeMode: Text.HorizontalFit
                minimumPixelSize: 8
                anchors.verticalCenter: parent.verticalCenter
            }
        }
        MouseArea {
            anchors.fill: parent
            Accessible.role: Accessible.Button
            Accessible.name: "Create Account"
            Accessible.onPressAction: if (button.enabled) controller.showCreateAccountDialog()
            onClicked: controller.showCreateAccountDialog()
        }
    }
}
