import QtQuick
import QtQuick.Layouts
import Coinvale.Kit
import Coinvale.Accounts

// One entry as a dense list row. Its values come from a row of
// EntriesListModel; it reacts to no tap itself.
Item {
    id: card
    property var colors
    property string title
    property string note
    property string dateText
    property string amountText
    property color color: "black"
    property string icon
    property bool recurring: false
    property string recurrenceText
    readonly property color mutedColor: colors ? colors.onSurfaceVariant : "#757575"

    implicitWidth: 400
    implicitHeight: Math.max(row.implicitHeight + 12, 56)
    Accessible.role: Accessible.ListItem
    Accessible.name: title + ", " + amountText + ", " + dateText

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        spacing: 16

        Rectangle {
            Layout.preferredWidth: 40
            Layout.preferredHeight: 40
            Layout.alignment: Qt.AlignVCenter
            radius: 20
            color: Qt.rgba(card.color.r, card.color.g, card.color.b, 0.15)
            MaterialIcon {
                anchors.centerIn: parent
                name: card.icon
                color: card.color
                size: 22
            }
        }
        ColumnLayout {
            spacing: 1
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignVCenter
            Text {
                id: titleText
                objectName: "entryTitle"
                text: card.title
                textFormat: Text.PlainText
                color: card.color
                font.pixelSize: 15
                font.weight: Font.DemiBold
                wrapMode: Text.Wrap
                // Room for the repeat mark after the title.
                rightPadding: card.recurring ? 20 : 0
                Layout.fillWidth: true
                MaterialIcon {
                    visible: card.recurring
                    name: "repeat"
                    color: card.color
                    size: 16
                    x: Math.min(titleText.contentWidth + 4, titleText.width - 16)
                    y: titleText.height - height - 1
                }
            }
            Text {
                objectName: "entryNote"
                visible: card.note.length > 0
                text: card.note
                textFormat: Text.PlainText
                color: card.mutedColor
                font.pixelSize: 13
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }
            Text {
                objectName: "entryDate"
                text: card.dateText
                textFormat: Text.PlainText
                color: card.mutedColor
                font.pixelSize: 13
            }
            RowLayout {
                visible: card.recurring
                spacing: 4
                MaterialIcon {
                    name: "repeat"
                    color: card.mutedColor
                    size: 13
                }
                Text {
                    objectName: "entryRecurrence"
                    text: card.recurrenceText
                    textFormat: Text.PlainText
                    color: card.mutedColor
                    font.pixelSize: 12
                }
            }
        }
        Text {
            objectName: "entryAmount"
            text: card.amountText
            textFormat: Text.PlainText
            color: card.color
            font.pixelSize: 15
            font.bold: true
            Layout.alignment: Qt.AlignVCenter
        }
    }
}
