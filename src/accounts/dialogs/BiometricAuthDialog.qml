import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Coinvale.Kit
import Coinvale.Accounts

// Unlocks an account with the device's own check, in the app's theme: true
// after a passed check, false on "Cancel" here or in the failure dialog.
FadeDialog {
    id: dialog
    objectName: "biometricAuthDialog"
    property string accountId
    readonly property var colors: controller.colors
    readonly property alias controller: controller

    BiometricAuthController {
        id: controller
        accountId: dialog.accountId
        onCloseRequested: (result) => dialog.close(result)
    }

    AlertDialogFrame {
        id: frame
        colors: dialog.colors
        title: "Unlock " + controller.accountName
        radius: 16
        color: dialog.colors.surface
        implicitContentWidth: 340

        MaterialIcon {
            objectName: "methodIcon"
            name: controller.iconName
            size: 64
            color: dialog.colors.primary
            Layout.alignment: Qt.AlignHCenter
        }
        Text {
            objectName: "mainLine"
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            text: controller.mainLine
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            font.pixelSize: 16
            color: frame.textColor
            Layout.fillWidth: true
        }
        Text {
            objectName: "secondLine"
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            text: "You can also use your device PIN, pattern, or password"
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            font.pixelSize: 12
            color: dialog.colors.onSurfaceVariant
            Layout.fillWidth: true
        }
        Item {
            Layout.fillWidth: true
            Layout.preferredHeight: 40
            BusyIndicator {
                objectName: "checkSpinner"
                anchors.centerIn: parent
                width: 36
                height: 36
                visible: controller.authenticating
                running: visible
                Material.accent: dialog.colors.primary
            }
            Text {
                objectName: "readyText"
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                anchors.centerIn: parent
                visible: !controller.authenticating
                text: "Ready to authenticate"
                textFormat: Text.PlainText
                font.pixelSize: 14
                color: frame.textColor
            }
        }

        buttons: [
            KitButton {
                objectName: "cancelButton"
                text: "Cancel"
                textColor: dialog.colors.primary
                onClicked: controller.cancel()
            }
        ]
    }
}
