import QtQuick
import QtQuick.Layouts
import Coinvale.Kit
import Coinvale.Accounts

// "Confirm Import" of a file's one account: closes with true for "Import",
// false for "Cancel", nothing when dismissed.
FadeDialog {
    id: dialog
    objectName: "importConfirmDialog"
    property var colors: typeof coinvale !== "undefined" && coinvale ? coinvale.theme : null
    property string message

    AlertDialogFrame {
        colors: dialog.colors
        title: "Confirm Import"

        Text {
            objectName: "importSummary"
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            text: dialog.message
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: dialog.colors && dialog.colors.dark ? dialog.colors.onSurface : "#99000000"
            font.pixelSize: 16
            Layout.fillWidth: true
        }

        buttons: [
            KitButton {
                objectName: "cancelButton"
                text: "Cancel"
                textColor: dialog.colors ? dialog.colors.primary : "#6200EE"
                onClicked: dialog.close(false)
            },
            KitButton {
                objectName: "importButton"
                text: "Import"
                textColor: dialog.colors ? dialog.colors.primary : "#6200EE"
                onClicked: dialog.close(true)
            }
        ]
    }
}
