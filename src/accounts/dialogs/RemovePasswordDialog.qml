import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Coinvale.Kit
import Coinvale.Accounts

// "Remove Password": closes with the typed text on "Continue", with nothing
// on "Cancel" or a tap outside. Each button first lets the keyboard go.
FadeDialog {
    id: dialog
    objectName: "removePasswordDialog"
    property string accountId
    readonly property var colors: theme.colors
    property var pendingResult

    AccountTheme {
        id: theme
        accountId: dialog.accountId
    }

    function finishAfterFocus(value) {
        currentField.field.focus = false
        pendingResult = value
        focusWait.restart()
    }

    Timer {
        id: focusWait
        interval: 80
        onTriggered: dialog.close(dialog.pendingResult)
    }

    onFinished: {
        currentField.clear()
        pendingResult = undefined
    }

    AlertDialogFrame {
        id: frame
        colors: dialog.colors
        title: "Remove Password"
        radius: 16
        color: dialog.colors.surface

        Text {
            objectName: "removeText"
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            text: "Enter your current password to remove account password protection."
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 14
            color: frame.textColor
            Layout.fillWidth: true
            Layout.bottomMargin: 4
        }
        LockField {
            id: currentField
            objectName: "currentPasswordField"
            colors: dialog.colors
            label: "Current Password"
            // Enter only lets the keyboard go.
            onAccepted: currentField.field.focus = false
        }

        buttons: [
            KitButton {
                objectName: "cancelButton"
                text: "Cancel"
                textColor: dialog.colors.primary
                onClicked: dialog.finishAfterFocus(undefined)
            },
            KitButton {
                objectName: "continueButton"
                text: "Continue"
                filled: true
                fillColor: dialog.colors.primary
                textColor: dialog.colors.onPrimary
                onClicked: dialog.finishAfterFocus(currentField.text)
            }
        ]
    }
}
