import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Coinvale.Kit
import Coinvale.Accounts

// "Set Password" / "Change Password": closes with the four texts (a
// PasswordChange) once every check passes ("Update"); nothing on "Cancel" or
// a tap outside.
FadeDialog {
    id: dialog
    objectName: "changePasswordDialog"
    property string accountId
    readonly property var colors: theme.colors
    readonly property alias form: form

    AccountTheme {
        id: theme
        accountId: dialog.accountId
    }
    ChangePasswordForm {
        id: form
        accountId: dialog.accountId
    }

    function update() {
        if (form.submit(currentField.text, newField.text, confirmField.text, pinField.text)) {
            dialog.close(DialogAnswers.passwordChange(currentField.text, newField.text,
                                                      confirmField.text, pinField.text))
        }
    }

    onFinished: {
        currentField.clear()
        newField.clear()
        confirmField.clear()
        pinField.clear()
    }

    AlertDialogFrame {
        colors: dialog.colors
        title: form.title
        radius: 16
        color: dialog.colors.surface
        maxWidth: 600
        implicitContentWidth: 360

        ScrollView {
            Layout.fillWidth: true
            Layout.preferredHeight: Math.min(fields.implicitHeight, 800 - 160)
            contentWidth: availableWidth
            ColumnLayout {
                id: fields
                width: parent ? parent.width : implicitWidth
                spacing: 16
                LockField {
                    id: currentField
                    objectName: "currentPasswordField"
                    visible: form.hasPassword
                    colors: dialog.colors
                    label: "Current Password"
                    error: form.currentError
                    onAccepted: newField.field.forceActiveFocus(Qt.TabFocusReason)
                }
                LockField {
                    id: newField
                    objectName: "newPasswordField"
                    colors: dialog.colors
                    label: "New Password"
                    error: form.newError
                    onAccepted: confirmField.field.forceActiveFocus(Qt.TabFocusReason)
                }
                LockField {
                    id: confirmField
                    objectName: "confirmPasswordField"
                    colors: dialog.colors
                    label: "Confirm New Password"
                    error: form.confirmError
                    onAccepted: pinField.field.forceActiveFocus(Qt.TabFocusReason)
                }
                LockField {
                    id: pinField
                    objectName: "pinField"
                    colors: dialog.colors
                    label: "PIN (4 digits for recovery)"
                    error: form.pinError
                    maximumLength: 4
                    inputMethodHints: Qt.ImhDigitsOnly
                    validator: RegularExpressionValidator { regularExpression: /[0-9]{0,4}/ }
                    onAccepted: dialog.update()
                }
            }
        }

        buttons: [
            KitButton {
                objectName: "cancelButton"
                text: "Cancel"
                textColor: dialog.colors.primary
                onClicked: dialog.close(undefined)
            },
            KitButton {
                objectName: "updateButton"
                text: "Update"
                filled: true
                fillColor: dialog.colors.primary
                textColor: dialog.colors.onPrimary
                onClicked: dialog.update()
            }
        ]
    }
}
