import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Coinvale

// "Edit Account": the name and the currency. Closes with {name, currency}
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
            dialog.close({ name: EditAccountForm.cleanName(nameField.text), currency: dialog.chosenCurrency })
    }

    AlertDialogFrame {
        colors: dialog.colors
        title: "Edit Account"
        maxWidth: 600

        TextField {
            id: nameField
            objectName: "nameField"
            text: dialog.name
            placeholderText: "Account Name"
            Accessible.name: "Account Name"
            color: dialog.colors.onSurface
            placeholderTextColor: Qt.rgba(dialog.colors.onSurface.r, dialog.colors.onSurface.g, dialog.colors.onSurface.b, 200 / 255)
            Material.accent: dialog.colors.primary
            Material.foreground: dialog.colors.onSurface
            Layout.fillWidth: true
            onAccepted: picker.focusField()
        }
        Text {
            objectName: "nameError"
            visible: form.nameError.length > 0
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
