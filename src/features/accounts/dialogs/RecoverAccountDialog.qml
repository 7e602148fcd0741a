import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Coinvale.Kit
import Coinvale.Accounts

// "Recover Account": answers "pin", "google", or nothing.
FadeDialog {
    id: dialog
    objectName: "recoverAccountDialog"
    property string accountId
    readonly property var colors: theme.colors

    AccountTheme {
        id: theme
        accountId: dialog.accountId
    }

    AlertDialogFrame {
        id: frame
        colors: dialog.colors
        title: "Recover Account"
        radius: 16
        color: dialog.colors.surface
        implicitContentWidth: 320

        Repeater {
            model: [
                { label: "Use recovery PIN", answer: "pin", name: "pinOption" },
                { label: "Reset with Google (reauth required)", answer: "google", name: "googleOption" },
                { label: "Cancel", answer: "", name: "cancelOption" }
            ]
            delegate: ItemDelegate {
                required property var modelData
                objectName: modelData.name
                Layout.fillWidth: true
                Layout.leftMargin: -24
                Layout.rightMargin: -24
                leftPadding: 24
                rightPadding: 24
                Accessible.role: Accessible.Button
                Accessible.name: modelData.label
                Accessible.onPressAction: clicked()
                contentItem: Text {
                    text: modelData.label
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: 16
                    color: frame.textColor
                    verticalAlignment: Text.AlignVCenter
                }
                background: Rectangle {
                    color: frame.textColor
                    opacity: parent.down ? 0.12 : (parent.hovered ? 0.06 : 0)
                }
                onClicked: dialog.close(modelData.answer.length > 0 ? modelData.answer : undefined)
            }
        }
    }
}
