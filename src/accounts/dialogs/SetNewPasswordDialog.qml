import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Coinvale.Kit
import Coinvale.Accounts

// "Set New Password": closes with the new password (as typed) once both
// fields hold the same non-empty text; false on "Cancel".
FadeDialog {
    id: dialog
    objectName: "setNewPasswordDialog"
    property string accountId
    readonly property var colors: theme.colors

    AccountTheme {
        id: theme
        accountId: dialog.accountId
    }
    NewPasswordForm {
        id: form
    }

    function submit() {
        if (form.accepts(newField.text, confirmField.text))
            dialog.close(newField.text)
    }

    onFinished: {
        newField.clear()
        confirmField.clear()
    }
    Component.onCompleted: newField.field.forceActiveFocus()

    AlertDialogFrame {
        colors: dialog.colors
        title: "Set New Password"
        radius: 16
        color: dialog.colors.surface

        LockField {
            id: newField
            objectName: "newPasswordField"
            colors: dialog.colors
            label: "New password"
            onAccepted: confirmField.field.forceActiveFocus(Qt.TabFocusReason)
        }
        LockField {
            id: confirmField
            objectName: "confirmPasswordField"
            colors: dialog.colors
            label: "Confirm password"
            onAccepted: dialog.submit()
        }

        buttons: [
            KitButton {
                objectName: "cancelButton"
                text: "Cancel"
                textColor: dialog.colors.primary
                onClicked: dialog.close(false)
            },
            KitButton {
                objectName: "setButton"
                text: "Set"
                textColor: dialog.colors.primary
                onClicked: dialog.submit()
            }
        ]
    }
}
