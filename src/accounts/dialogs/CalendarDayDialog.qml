import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Coinvale.Kit
import Coinvale.Accounts

// The entries of one calendar day, newest first; "Close" or a tap outside
// closes it. The rows are taken when it opens.
FadeDialog {
    id: dialog
    objectName: "calendarDayDialog"
    property var colors
    property string title
    // [{title, subtitle, amountText, color}]
    property var entries: []

    readonly property bool dark: colors ? colors.dark : false
    readonly property color textColor: dark ? colors.onSurface : "#DE000000"

    AlertDialogFrame {
        colors: dialog.colors
        implicitContentWidth: 420

        Text {
            objectName: "dayDialogTitle"
            Accessible.role: Accessible.Heading
            Accessible.name: text
            text: dialog.title
            textFormat: Text.PlainText
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            color: dialog.textColor
            font.pixelSize: 20
            font.weight: Font.Medium
            Layout.fillWidth: true
            Layout.topMargin: 8
        }
        Item {
            Layout.fillWidth: true
            Layout.preferredWidth: 420
            Layout.preferredHeight: 360

            Text {
                objectName: "noEntriesText"
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                anchors.centerIn: parent
                visible: dialog.entries.length === 0
                text: "No entries for this day."
                textFormat: Text.PlainText
                font.pixelSize: 14
                color: dialog.textColor
            }
            ListView {
                objectName: "dayEntries"
                anchors.fill: parent
                anchors.leftMargin: 16
                anchors.rightMargin: 16
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                model: dialog.entries
                spacing: 12
                section.delegate: null
                delegate: Item {
                    required property var modelData
                    required property int index
                    width: ListView.view.width
                    height: 40
                    // The divider between rows sits in the 12 px gap above.
                    Rectangle {
                        visible: index > 0
                        y: -6
                        width: parent.width
                        height: 1
                        color: dialog.dark ? Qt.alpha(dialog.colors.onSurface, 0.12) : "#1F000000"
                    }
                    Accessible.role: Accessible.ListItem
                    Accessible.name: modelData.title + ", " + modelData.subtitle + ", " + modelData.amountText
                    Column {
                        anchors.left: parent.left
                        anchors.right: amount.left
                        anchors.rightMargin: 8
                        anchors.verticalCenter: parent.verticalCenter
                        Text {
                            width: parent.width
                            text: modelData.title
                            textFormat: Text.PlainText
                            wrapMode: Text.NoWrap
                            // Shrunk to the row's width rather than wrapped.
                            fontSizeMode: Text.HorizontalFit
                            minimumPixelSize: 6
                            font.pixelSize: 16
                            color: dialog.textColor
                        }
                        Text {
                            width: parent.width
                            text: modelData.subtitle
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            font.pixelSize: 14
                            color: dialog.dark ? Qt.alpha(dialog.colors.onSurface, 0.7) : "#8A000000"
                        }
                    }
                    Text {
                        id: amount
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        text: modelData.amountText
                        textFormat: Text.PlainText
                        font.pixelSize: 14
                        font.bold: true
                        color: modelData.color
                    }
                }
            }
        }

        buttons: [
            KitButton {
                objectName: "closeButton"
                // The keys start here: Enter or Escape closes the day.
                focus: true
                text: "Close"
                textColor: dialog.dark ? dialog.colors.onSurface : (dialog.colors ? dialog.colors.primary : "#6200EE")
                onClicked: dialog.close(undefined)
            }
        ]
    }
}
