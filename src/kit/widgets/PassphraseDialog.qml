import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Coinvale.Kit

// Asks for the passphrase of an export (twice) or an import (once). Closes
// with the trimmed passphrase, or with nothing when cancelled.
FadeDialog {
    id: dialog
    objectName: "passphraseDialog"
    property var colors
    property string title
    property string message
    property bool confirm: false
    property bool hidden: true

    readonly property bool dark: colors ? colors.dark : false
    readonly property color textColor: dark ? colors.onSurface : "#DE000000"

    function submit() {
        const value = form.submit(passphraseField.text, confirmField.text)
        if (value.length > 0)
            dialog.close(value)
    }

    // The texts are released when the dialog goes.
    onFinished: {
        passphraseField.clear()
        confirmField.clear()
    }

    PassphraseForm {
        id: form
        confirm: dialog.confirm
    }

    AlertDialogFrame {
        colors: dialog.colors
        title: dialog.title

        Text {
            objectName: "passphraseMessage"
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            text: dialog.message
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: dialog.textColor
            font.pixelSize: 14
            Layout.fillWidth: true
        }
        LabeledTextField {
            id: passphraseField
            objectName: "passphraseField"
            colors: dialog.colors
            label: "Passphrase"
            hasError: form.error.length > 0
            echoMode: dialog.hidden ? TextInput.Password : TextInput.Normal
            passwordCharacter: "•"
            color: dialog.textColor
            focus: true
            rightPadding: 44
            Layout.fillWidth: true
            onAccepted: dialog.confirm ? confirmField.forceActiveFocus() : dialog.submit()

            IconButton {
                objectName: "visibilityToggle"
                markColor: dialog.textColor
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                Accessible.name: dialog.hidden ? "Show passphrase" : "Hide passphrase"
                Accessible.onPressAction: clicked()
                contentItem: MaterialIcon {
                    name: dialog.hidden ? "visibility" : "visibility_off"
                    color: dialog.textColor
                }
                onClicked: dialog.hidden = !dialog.hidden
            }
        }
        Text {
            objectName: "passphraseError"
            visible: form.error.length > 0
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            text: form.error
            textFormat: Text.PlainText
            color: dialog.colors ? dialog.colors.error : Material.color(Material.Red)
            font.pixelSize: 12
            Layout.fillWidth: true
        }
        LabeledTextField {
            id: confirmField
            objectName: "confirmField"
            visible: dialog.confirm
            colors: dialog.colors
            label: "Confirm passphrase"
            echoMode: dialog.hidden ? TextInput.Password : TextInput.Normal
            passwordCharacter: "•"
            color: dialog.textColor
            Layout.fillWidth: true
            onAccepted: dialog.submit()
        }

        buttons: [
            KitButton {
                objectName: "cancelButton"
                text: "Cancel"
                textColor: dialog.colors ? dialog.colors.primary : Material.accentColor
                onClicked: dialog.close(undefined)
            },
            KitButton {
                objectName: "continueButton"
                text: "Continue"
                filled: true
                fillColor: dialog.colors ? dialog.colors.primary : Material.accentColor
                textColor: dialog.colors ? dialog.colors.onPrimary : "white"
                onClicked: dialog.submit()
            }
        ]
    }
}
