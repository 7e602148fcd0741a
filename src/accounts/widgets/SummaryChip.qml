import QtQuick
import QtQuick.Layouts
import Coinvale.Kit
import Coinvale.Accounts

// One total with its caption: icon, label and amount in one colour. Label
// and amount stay on one line, shrinking to fit instead of wrapping.
ColumnLayout {
    id: chip
    property string label
    property real amount: 0
    property string icon
    property color color: "black"
    property string currency: "USD"
    // The amount text, worked out in C++.
    property string amountText

    spacing: 4
    Accessible.role: Accessible.StaticText
    Accessible.name: label + " " + amountText

    MaterialIcon {
        name: chip.icon
        color: chip.color
        size: 22
        Layout.alignment: Qt.AlignHCenter
    }
    Text {
        objectName: "summaryChipLabel"
        text: chip.label
        textFormat: Text.PlainText
        color: chip.color
        font.bold: true
        font.pixelSize: 13
        fontSizeMode: Text.HorizontalFit
        minimumPixelSize: 8
        maximumLineCount: 1
        horizontalAlignment: Text.AlignHCenter
        Layout.fillWidth: true
    }
    Text {
        objectName: "summaryChipAmount"
        text: chip.amountText
        textFormat: Text.PlainText
        color: chip.color
        font.bold: true
        font.pixelSize: 15
        fontSizeMode: Text.HorizontalFit
        minimumPixelSize: 6
        maximumLineCount: 1
        horizontalAlignment: Text.AlignHCenter
        Layout.fillWidth: true
    }
}
