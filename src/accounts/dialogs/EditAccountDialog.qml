import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Coinvale.Kit
import Coinvale.Accounts

// "Edit Account": the name and the currency. Closes with AccountDetails
// once the checks pass ("Update"); nothing on "Cancel" or a tap outside.
FadeDialog {
    id: dialog
    objectName: "editAccountDialog"
    property string accountId
    property string name
    property string currency
    property string chosenCurrency: currency
    readonly property var colors: theme.colors

    AccountTheme {
        id: theme
        accountId: dialog.accountId
    }
    EditAccountForm { id: form }

    function update() {
        const nameOk = form.checkName(nameField.text)
        const currencyOk = picker.validate().length === 0
        if (nameOk && currencyOk)
            dialog.close(DialogAnswers.account(nameField.text, dialog.chosenCurrency))
    }

    AlertDialogFrame {
        colors: dialog.colors
        title: "Edit Account"
        maxWidth: 600

        LabeledTextField {
            id: nameField
            objectName: "nameField"
            text: dialog.name
            colors: dialog.colors
            label: "Account Name"
            hasError: form.nameError.length > 0
            Material.foreground: dialog.colors.onSurface
            Layout.fillWidth: true
            onAccepted: picker.focusField()
        }
        Text {
            objectName: "nameError"
            visible: form.nameError.length > 0
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            text: form.nameError
            textFormat: Text.PlainText
            color: dialog.colors.error
            font.pixelSize: 12
            Layout.fillWidth: true
        }
        SearchableCurrencyDropdown {
            id: picker
            objectName: "currencyPicker"
            colors: dialog.colors
            selectedCurrency: dialog.chosenCurrency
            onPicked: code => dialog.chosenCurrency = code
            onSubmitted: dialog.update()
            Layout.fillWidth: true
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
