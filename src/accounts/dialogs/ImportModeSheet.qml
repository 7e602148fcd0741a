import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Coinvale.Kit
import Coinvale.Accounts

// How a file's one account comes in: closes with "merge", "add_new" or
// "replace", or with nothing when cancelled or dismissed.
FadeDialog {
    id: sheet
    objectName: "importModeSheet"
    property var colors: typeof coinvale !== "undefined" && coinvale ? coinvale.theme : null

    readonly property color textColor: colors ? colors.onSurface : "#DE000000"
    readonly property color subtleColor: colors ? colors.onSurfaceVariant : "#99000000"

    component ModeRow: ItemDelegate {
        id: row
        property string title
        property string subtitle
        property string iconName
        Layout.fillWidth: true
        implicitHeight: subtitle.length > 0 ? 72 : 56
        leftPadding: 16
        rightPadding: 16
        focusPolicy: Qt.StrongFocus
        Accessible.role: Accessible.Button
        Accessible.name: title
        Accessible.onPressAction: row.clicked()
        contentItem: RowLayout {
            spacing: 16
            MaterialIcon {
                visible: row.iconName.length > 0
                name: row.iconName
                color: sheet.subtleColor
                Layout.preferredWidth: 24
            }
            ColumnLayout {
                spacing: 2
                Layout.fillWidth: true
                Text {
                    text: row.title
                    textFormat: Text.PlainText
                    color: sheet.textColor
                    font.pixelSize: 16
                    elide: Text.ElideRight
                    Layout.fillWidth: true
                }
                Text {
                    visible: row.subtitle.length > 0
                    text: row.subtitle
                    textFormat: Text.PlainText
                    color: sheet.subtleColor
                    font.pixelSize: 14
                    elide: Text.ElideRight
                    Layout.fillWidth: true
                }
            }
        }
        background: Rectangle {
            color: Qt.alpha(sheet.textColor, row.down ? 0.12 : (row.visualFocus ? 0.12 : (row.hovered ? 0.04 : 0)))
            Rectangle {
                objectName: "focusMark"
                anchors.fill: parent
                color: "transparent"
                visible: row.visualFocus
                border.width: 2
                border.color: sheet.textColor
            }
        }
    }

    Rectangle {
        id: panel
        objectName: "sheetPanel"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: rows.implicitHeight + 24
        radius: 28
        color: sheet.colors ? sheet.colors.surface : "white"
        // Square bottom corners.
        Rectangle {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: parent.radius
            color: parent.color
        }
        MouseArea { anchors.fill: parent }

        ColumnLayout {
            id: rows
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.topMargin: 16
            spacing: 0

            ModeRow {
                objectName: "mergeRow"
                title: "Merge into existing"
                subtitle: "Append transactions if account exists"
                onClicked: sheet.close("merge")
            }
            ModeRow {
                objectName: "addNewRow"
                title: "Add as new"
                subtitle: "Import as a new account with new id"
                onClicked: sheet.close("add_new")
            }
            ModeRow {
                objectName: "replaceRow"
                title: "Replace existing"
                subtitle: "Overwrite existing account with imported data"
                onClicked: sheet.close("replace")
            }
            ModeRow {
                objectName: "cancelRow"
                iconName: "close"
                title: "Cancel"
                onClicked: sheet.close(undefined)
            }
        }
    }
}
