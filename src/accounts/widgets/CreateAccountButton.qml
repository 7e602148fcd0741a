import QtQuick
import Coinvale.Kit
import Coinvale.Accounts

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
    // Where Shift+Tab goes from here (the page's own order); null: the window's.
    property var backtab: null

    function takeFocus(reason) { area.forceActiveFocus(reason) }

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
        PressArea {
            id: area
            objectName: "createAccountPress"
            anchors.fill: parent
            radius: button.borderRadius
            markColor: button.foreground
            Keys.onBacktabPressed: (event) => {
                if (button.backtab)
                    button.backtab()
                else
                    event.accepted = false
            }
            Accessible.role: Accessible.Button
            Accessible.name: "Create Account"
            Accessible.onPressAction: if (button.enabled) controller.showCreateAccountDialog()
            onClicked: controller.showCreateAccountDialog()
        }
    }
}
