import QtQuick
import QtQuick.Layouts
import Coinvale.Kit

// Where an export goes: a sheet rising from the foot of the canvas. Closes
// with "saved_location", "share", "save_dir" or "downloads", or with nothing
// when cancelled or dismissed. The labels are set by the export that opens it.
FadeDialog {
    id: sheet
    objectName: "exportDestinationSheet"
    property var colors
    property bool hasLocation: false
    property string location
    property string savedLocationLabel: "Save to Export Location"
    property string shareLabel: "Share..."
    property string saveDirLabel: "Save to Drive/Folder"
    property string downloadsLabel: "Save to Downloads"
    property string cancelLabel: "Cancel"

    readonly property bool dark: colors ? colors.dark : false
    readonly property color surfaceColor: colors ? colors.surface : "white"
    readonly property color textColor: colors ? colors.onSurface : "#DE000000"
    readonly property color subtleColor: colors ? colors.onSurfaceVariant : "#99000000"

    Rectangle {
        id: panel
        objectName: "sheetPanel"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: rows.implicitHeight + 24
        color: sheet.surfaceColor
        radius: 28
        // Square corners at the foot of the canvas.
        Rectangle {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: parent.radius
            color: parent.color
        }
        // Rises with the fade.
        transform: Translate { y: (1 - sheet.opacity) * panel.height * 0.3 }

        // A tap on the sheet never reaches the barrier.
        MouseArea { anchors.fill: parent }

        ColumnLayout {
            id: rows
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.topMargin: 12
            spacing: 0

            Rectangle {
                Layout.alignment: Qt.AlignHCenter
                Layout.bottomMargin: 8
                width: 32
                height: 4
                radius: 2
                color: sheet.subtleColor
                opacity: 0.4
            }

            SheetRow {
                objectName: "savedLocationRow"
                visible: sheet.hasLocation
                icon: "save"
                label: sheet.savedLocationLabel
                subtitle: sheet.location
                onChosen: sheet.close("saved_location")
            }
            Rectangle {
                objectName: "savedLocationDivider"
                visible: sheet.hasLocation
                Layout.fillWidth: true
                height: 1
                color: sheet.textColor
                opacity: 0.12
            }
            SheetRow {
                objectName: "shareRow"
                icon: "share"
                label: sheet.shareLabel
                onChosen: sheet.close("share")
            }
            SheetRow {
                objectName: "saveDirRow"
                icon: "folder_open"
                label: sheet.saveDirLabel
                onChosen: sheet.close("save_dir")
            }
            SheetRow {
                objectName: "downloadsRow"
                icon: "file_download"
                label: sheet.downloadsLabel
                onChosen: sheet.close("downloads")
            }
            SheetRow {
                objectName: "cancelRow"
                icon: "close"
                label: sheet.cancelLabel
                onChosen: sheet.close(undefined)
            }
        }
    }

    component SheetRow: Rectangle {
        id: row
        property string icon
        property string label
        property string subtitle
        signal chosen()

        Layout.fillWidth: true
        implicitHeight: subtitle.length > 0 ? 72 : 56
        color: area.pressed ? Qt.rgba(sheet.textColor.r, sheet.textColor.g, sheet.textColor.b, 0.10) : "transparent"
        Accessible.role: Accessible.Button
        Accessible.name: row.label
        Accessible.onPressAction: row.chosen()

        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 16
            anchors.rightMargin: 24
            spacing: 32
            MaterialIcon {
                name: row.icon
                color: sheet.subtleColor
                Layout.preferredWidth: 24
            }
            ColumnLayout {
                spacing: 2
                Layout.fillWidth: true
                Text {
                    text: row.label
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
                    elide: Text.ElideMiddle
                    Layout.fillWidth: true
                }
            }
        }
        PressArea {
            id: area
            anchors.fill: parent
            markColor: sheet.textColor
            Accessible.ignored: true
            onClicked: row.chosen()
        }
    }
}
