import QtQuick
import QtQuick.Controls.Material
import QtQuick.Layouts
import Coinvale.Kit
import Coinvale.Accounts

// About the app: its name, its version and the build with its data folder.
FadeDialog {
    id: dialog
    objectName: "overviewAboutDialog"
    property var colors: typeof coinvale !== "undefined" && coinvale ? coinvale.theme : null
    property string version
    property string details

    readonly property color textColor: colors && colors.dark ? colors.onSurface : "#DE000000"

    AlertDialogFrame {
        colors: dialog.colors
        implicitContentWidth: 300

        Text {
            objectName: "aboutName"
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            text: "Ledgerwick"
            textFormat: Text.PlainText
            color: dialog.textColor
            font.pixelSize: 20
            font.bold: true
            horizontalAlignment: Text.AlignHCenter
            Layout.fillWidth: true
            Layout.topMargin: 8
        }
        Text {
            objectName: "aboutVersion"
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            text: dialog.version
            textFormat: Text.PlainText
            color: dialog.textColor
            font.pixelSize: 14
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            Layout.fillWidth: true
        }
        Text {
            objectName: "aboutDetails"
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            // A long path breaks after its separators, not inside a name.
            text: dialog.details.replace(/([\/\\])/g, "$1\u200B")
            textFormat: Text.PlainText
            color: dialog.colors && dialog.colors.dark ? dialog.colors.onSurfaceVariant : "#99000000"
            font.pixelSize: 12
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            Layout.fillWidth: true
        }

        buttons: [
            KitButton {
                objectName: "closeButton"
                text: "CLOSE"
                textColor: dialog.colors ? dialog.colors.primary : Material.accentColor
                onClicked: dialog.close(undefined)
            }
        ]
    }
}
