import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Coinvale.Kit
import Coinvale.Accounts

// Unlocks a password-protected account: true when the password was
// accepted, false on "Cancel", no value after a successful recovery.
FadeDialog {
    id: dialog
    objectName: "passwordAuthDialog"
    property string accountId
    readonly property var colors: theme.colors
    readonly property alias controller: controller

    AccountTheme {
        id: theme
        accountId: dialog.accountId
    }
    PasswordAuthController {
        id: controller
        accountId: dialog.accountId
        onCloseRequested: (result) => dialog.close(result)
        onFocusReleased: passwordField.field.focus = false
    }

    function unlock() { controller.authenticate(passwordField.text) }

    onFinished: passwordField.clear()
    Component.onCompleted: passwordField.field.forceActiveFocus()

    AlertDialogFrame {
        id: frame
        colors: dialog.colors
        title: "Unlock " + controller.accountName
        radius: 16
        color: dialog.colors.surface
        implicitContentWidth: 360
        Material.theme: dialog.colors.dark ? Material.Dark : Material.Light
        Material.accent: dialog.colors.primary

        Text {
            objectName: "unlockBody"
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            text: "This account is password protected. Please enter your password to continue."
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: frame.textColor
            font.pixelSize: 14
            Layout.fillWidth: true
        }
        LockField {
            id: passwordField
            objectName: "passwordField"
            colors: dialog.colors
            label: "Password"
            error: controller.passwordError
            enabled: !controller.busy
        }

        buttons: [
            KitButton {
                objectName: "cancelButton"
                text: "Cancel"
                enabled: !controller.busy
                textColor: dialog.colors.primary
                onClicked: controller.cancel()
            },
            KitButton {
                objectName: "forgotButton"
                text: "Forgot?"
                enabled: !controller.busy
                textColor: dialog.colors.primary
                onClicked: controller.forgot()
            },
            KitButton {
                id: unlockButton
                objectName: "unlockButton"
                text: controller.busy ? "" : "Unlock"
                Accessible.name: "Unlock"
                // The spinner takes the label's place without moving the row.
                Layout.minimumWidth: 88
                enabled: !controller.busy
                textColor: dialog.colors.primary
                onClicked: dialog.unlock()
                BusyIndicator {
                    objectName: "unlockSpinner"
                    anchors.centerIn: parent
                    width: 20
                    height: 20
                    padding: 0
                    visible: controller.busy
                    running: visible
                    Material.accent: dialog.colors.primary
                }
            }
        ]
    }
}
