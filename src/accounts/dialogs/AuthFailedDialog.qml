import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Coinvale.Kit
import Coinvale.Accounts

// "Authentication Failed": true for "Try Again", false for "Cancel".
FadeDialog {
    id: dialog
    objectName: "authFailedDialog"
    property var colors

    AlertDialogFrame {
        id: frame
        colors: dialog.colors
        title: "Authentication Failed"
        radius: 16
        color: dialog.colors ? dialog.colors.surface : "white"

        Text {
            objectName: "failedText"
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            text: "Unable to authenticate. Please try again or use your device PIN/pattern/password."
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 14
            color: frame.textColor
            Layout.fillWidth: true
        }

        buttons: [
            KitButton {
                objectName: "tryAgainButton"
                text: "Try Again"
                textColor: dialog.colors ? dialog.colors.primary : "#6200EE"
                onClicked: dialog.close(true)
            },
            KitButton {
                objectName: "cancelButton"
                text: "Cancel"
                textColor: dialog.colors ? dialog.colors.primary : "#6200EE"
                onClicked: dialog.close(false)
            }
        ]
    }
}
