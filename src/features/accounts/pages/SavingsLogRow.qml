import QtQuick
import QtQuick.Layouts
import Coinvale

// One row of the savings log, from the log model's card roles, in the row's
// colour (red for a withdrawal). Only withdrawals answer a tap.
Rectangle {
    id: row
    required property string entryId
    required property string title
    required property string note
    required property string dateText
    required property string amountText
    required property color color
    required property string icon
    required property bool withdrawal
    property var colors
    signal tapped(string entryId)

    implicitHeight: layout.implicitHeight + 20
    radius: 12
    color: colors ? Qt.alpha(row.color, colors.dark ? 0.16 : 0.10) : "#10000000"
    border.width: 1
    border.color: Qt.alpha(row.color, 0.35)

    Accessible.role: withdrawal ? Accessible.Button : Accessible.ListItem
    Accessible.name: title + ", " + amountText + ", " + dateText
    Accessible.onPressAction: if (withdrawal) tapped(entryId)

    RowLayout {
        id: layout
        anchors.fill: parent
        anchors.margins: 10
        spacing: 10
        MaterialIcon {
            name: row.icon
            color: row.color
            Layout.alignment: Qt.AlignVCenter
        }
        ColumnLayout {
            spacing: 2
            Layout.fillWidth: true
            Text {
                text: row.title
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pixelSize: 15
                font.weight: Font.DemiBold
                color: row.colors ? row.colors.onSurface : "black"
                Layout.fillWidth: true
            }
            Text {
                visible: row.note.length > 0
                text: row.note
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pixelSize: 13
                color: row.colors ? row.colors.onSurfaceVariant : "#666666"
                Layout.fillWidth: true
            }
            Text {
                text: row.dateText
                textFormat: Text.PlainText
                font.pixelSize: 12
                color: row.colors ? row.colors.onSurfaceVariant : "#666666"
            }
        }
        Text {
            text: row.amountText
            textFormat: Text.PlainText
            font.pixelSize: 15
            font.bold: true
            color: row.color
            Layout.alignment: Qt.AlignVCenter
        }
    }
    MouseArea {
        anchors.fill: parent
        enabled: row.withdrawal
        onClicked: row.tapped(row.entryId)
    }
}
