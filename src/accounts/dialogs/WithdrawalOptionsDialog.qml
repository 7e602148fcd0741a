import QtQuick
import QtQuick.Layouts
import Coinvale.Kit
import Coinvale.Accounts

// "Withdrawal Options": closes with "edit", "delete" or nothing.
FadeDialog {
    id: dialog
    objectName: "withdrawalOptionsDialog"
    property var colors

    readonly property bool dark: colors ? colors.dark : false
    readonly property color buttonColor: dark ? colors.onSurface : (colors ? colors.primary : "#6200EE")

    AlertDialogFrame {
        colors: dialog.colors
        title: "Withdrawal Options"

        Text {
            objectName: "optionsMessage"
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            text: "What would you like to do?"
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 16
            color: dialog.dark ? dialog.colors.onSurface : "#99000000"
            Layout.fillWidth: true
        }

        buttons: [
            KitButton {
                objectName: "editButton"
                text: "Edit"
                textColor: dialog.buttonColor
                onClicked: dialog.close("edit")
            },
            KitButton {
                objectName: "deleteButton"
                text: "Delete"
                textColor: dialog.buttonColor
                onClicked: dialog.close("delete")
            },
            KitButton {
                objectName: "cancelButton"
                text: "Cancel"
                textColor: dialog.buttonColor
                onClicked: dialog.close(undefined)
            }
        ]
    }
}
