import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Coinvale.Kit
import Coinvale.Accounts

// "Transaction Options": closes with "edit", "delete", or nothing.
FadeDialog {
    id: dialog
    objectName: "transactionOptionsDialog"
    property var colors
    readonly property bool dark: colors ? colors.dark : false
    readonly property color textColor: dark ? colors.onSurface : (colors ? colors.primary : "#6200EE")

    AlertDialogFrame {
        colors: dialog.colors
        title: "Transaction Options"

        Text {
            text: "What would you like to do?"
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: dialog.dark ? dialog.colors.onSurface : "#99000000"
            font.pixelSize: 16
            Layout.fillWidth: true
        }

        buttons: [
            KitButton {
                objectName: "editButton"
                text: "Edit"
                textColor: dialog.textColor
                onClicked: dialog.close("edit")
            },
            KitButton {
                objectName: "deleteButton"
                text: "Delete"
                textColor: dialog.textColor
                onClicked: dialog.close("delete")
            },
            KitButton {
                objectName: "cancelButton"
                text: "Cancel"
                textColor: dialog.textColor
                onClicked: dialog.close(undefined)
            }
        ]
    }
}
