import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Coinvale.Kit

// "Confirm Delete": closes with true when the red button is pressed.
FadeDialog {
    id: dialog
    objectName: "confirmDeleteDialog"
    property var colors
    property string title: "Confirm Delete"
    property string message
    property string deleteText: "Delete"

    AlertDialogFrame {
        colors: dialog.colors
        title: dialog.title
        // The message is 280 to 400 wide; the card may come within 8 of the
        // canvas's edges to give it that room.
        maxWidth: 400 + 48
        edgeMargin: 8
        buttonsRightMargin: 24
        implicitContentWidth: Math.min(Math.max(messageText.implicitWidth, 280), 400)

        ScrollView {
            Layout.fillWidth: true
            Layout.preferredHeight: Math.min(messageText.implicitHeight, 500)
            contentWidth: availableWidth
            Text {
                id: messageText
                objectName: "confirmDeleteMessage"
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                width: parent ? parent.width : implicitWidth
                text: dialog.message
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: 16
                color: dialog.colors && dialog.colors.dark ? dialog.colors.onSurface : "#99000000"
            }
        }

        buttons: [
            KitButton {
                objectName: "cancelButton"
                text: "Cancel"
                textColor: dialog.colors ? dialog.colors.primary : Material.accentColor
                onClicked: dialog.close(false)
            },
            KitButton {
                objectName: "deleteButton"
                text: dialog.deleteText
                filled: true
                fillColor: "#D32F2F"
                textColor: "white"
                onClicked: dialog.close(true)
            }
        ]
    }
}
