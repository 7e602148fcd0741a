import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Coinvale.Kit
import Coinvale.Accounts

// "Enter recovery PIN": closes with the typed PIN on "Verify", false on
// "Cancel", nothing when dismissed.
FadeDialog {
    id: dialog
    objectName: "recoveryPinDialog"
    property string accountId
    readonly property var colors: theme.colors

    AccountTheme {
        id: theme
        accountId: dialog.accountId
    }

    onFinished: pinField.clear()
    Component.onCompleted: pinField.field.forceActiveFocus()

    AlertDialogFrame {
        colors: dialog.colors
        title: "Enter recovery PIN"
        radius: 16
        color: dialog.colors.surface

        LockField {
            id: pinField
            objectName: "pinField"
            colors: dialog.colors
            label: "4-digit PIN"
            maximumLength: 4
            inputMethodHints: Qt.ImhDigitsOnly
            onAccepted: dialog.close(pinField.text)
        }

        buttons: [
            KitButton {
                objectName: "cancelButton"
                text: "Cancel"
                textColor: dialog.colors.primary
                onClicked: dialog.close(false)
            },
            KitButton {
                objectName: "verifyButton"
                text: "Verify"
                textColor: dialog.colors.primary
                onClicked: dialog.close(pinField.text)
            }
        ]
    }
}
