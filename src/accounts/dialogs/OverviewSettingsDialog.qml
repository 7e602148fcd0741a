import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Coinvale.Kit
import Coinvale.Accounts

// The overview's "Settings": sign-in or the signed-in user, export and
// import of all accounts, About, and "Delete Everything" while signed in
// with Google. Who is signed in is read once, when it opens.
FadeDialog {
    id: dialog
    objectName: "overviewSettingsDialog"

    // The overview page that opened it: its flows end with that page.
    property QtObject page: null
    property var colors: typeof coinvale !== "undefined" && coinvale ? coinvale.theme : null

    readonly property color textColor: colors ? colors.onSurface : "#DE000000"
    readonly property color subtleColor: colors ? colors.onSurfaceVariant : "#99000000"
    readonly property color iconColor: colors ? colors.onSurfaceVariant : "#8A000000"
    readonly property color dividerColor: colors ? colors.outlineVariant : "#1F000000"

    property alias controller: controller

    OverviewSettingsController {
        id: controller
        page: dialog.page
        onCloseRequested: dialog.close(undefined)
    }

    component SettingsRow: ItemDelegate {
        id: row
        property string iconName
        property string title
        property string subtitle
        property color titleColor: dialog.textColor
        property color rowIconColor: dialog.iconColor
        Layout.fillWidth: true
        implicitHeight: subtitle.length > 0 ? 72 : 56
        leftPadding: 16
        rightPadding: 16
        opacity: enabled ? 1 : 0.38
        focusPolicy: Qt.StrongFocus
        Accessible.role: Accessible.Button
        Accessible.name: title
        Accessible.onPressAction: if (row.enabled) row.clicked()
        contentItem: RowLayout {
            spacing: 16
            MaterialIcon {
                name: row.iconName
                color: row.rowIconColor
                Layout.preferredWidth: 24
            }
            ColumnLayout {
                spacing: 2
                Layout.fillWidth: true
                Text {
                    text: row.title
                    textFormat: Text.PlainText
                    color: row.titleColor
                    font.pixelSize: 16
                    elide: Text.ElideRight
                    Layout.fillWidth: true
                }
                Text {
                    visible: row.subtitle.length > 0
                    text: row.subtitle
                    textFormat: Text.PlainText
                    color: dialog.subtleColor
                    font.pixelSize: 14
                    elide: Text.ElideRight
                    Layout.fillWidth: true
                }
            }
        }
        background: Rectangle {
            color: Qt.alpha(dialog.textColor, row.down ? 0.12 : (row.visualFocus ? 0.12 : (row.hovered ? 0.04 : 0)))
            Rectangle {
                objectName: "focusMark"
                anchors.fill: parent
                color: "transparent"
                visible: row.visualFocus
                border.width: 2
                border.color: dialog.textColor
            }
        }
    }

    component Divider: Rectangle {
        Layout.fillWidth: true
        implicitHeight: 1
        color: dialog.dividerColor
    }

    GlassCard {
        id: card
        objectName: "settingsCard"
        colors: dialog.colors
        borderRadius: 28
        elevation: 1
        fullWidth: false
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 520)
        height: Math.min(column.implicitHeight + 16, 0.8 * parent.height)
        color: dialog.colors ? dialog.colors.surface : "white"

        // Taps on the card stay on the card.
        MouseArea {
            anchors.fill: parent
            Flickable {
                anchors.fill: parent
                anchors.topMargin: 8
                anchors.bottomMargin: 8
                clip: true
                contentWidth: width
                contentHeight: column.implicitHeight
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: ScrollBar {}

                ColumnLayout {
                    id: column
                    width: parent.width
                    spacing: 0

                    Text {
                        objectName: "settingsTitle"
                        Accessible.role: Accessible.Heading
                        Accessible.name: text
                        text: "Settings"
                        textFormat: Text.PlainText
                        color: dialog.textColor
                        font.pixelSize: 22
                        font.weight: Font.Medium
                        horizontalAlignment: Text.AlignHCenter
                        Layout.fillWidth: true
                        Layout.topMargin: 16
                        Layout.bottomMargin: 8
                    }

                    SettingsRow {
                        objectName: "signInRow"
                        visible: !controller.signedIn
                        enabled: !controller.signingIn
                        iconName: "login"
                        title: "Sign In with Google"
                        subtitle: "Opens in browser for authentication"
                        onClicked: controller.signIn()
                    }
                    SettingsRow {
                        objectName: "userRow"
                        visible: controller.signedIn
                        iconName: "account_circle"
                        title: controller.displayName
                        subtitle: controller.email
                        hoverEnabled: false
                        down: false
                        focusPolicy: Qt.NoFocus
                        implicitHeight: 72
                    }
                    SettingsRow {
                        objectName: "signOutRow"
                        visible: controller.signedIn
                        iconName: "logout"
                        title: "Sign Out"
                        onClicked: controller.signOut()
                    }
                    Divider {}
                    SettingsRow {
                        objectName: "exportRow"
                        iconName: "upload"
                        title: "Export Accounts"
                        onClicked: controller.exportAccounts()
                    }
                    SettingsRow {
                        objectName: "importRow"
                        iconName: "download"
                        title: "Import Accounts"
                        onClicked: controller.importAccounts()
                    }
                    Divider {}
                    SettingsRow {
                        objectName: "aboutRow"
                        iconName: "info"
                        title: "About"
                        onClicked: controller.showAbout()
                    }
                    Divider {
                        visible: controller.googleSignedIn
                    }
                    SettingsRow {
                        objectName: "deleteEverythingRow"
                        visible: controller.googleSignedIn
                        iconName: "person_remove"
                        title: "Delete Everything"
                        onClicked: controller.deleteEverything()
                    }
                }
            }
        }
    }
}
