import QtQuick
import QtQuick.Controls.Material
import QtQuick.Layouts
import Coinvale.Kit

// The card of an alert dialog inside a FadeDialog: title, content and a row
// of buttons, centred on the canvas. A tap on the card never reaches the
// barrier behind it.
Rectangle {
    id: frame
    property var colors
    property string title
    property real minWidth: 280
    property real maxWidth: 400
    // The least room left between the card and the canvas's sides.
    property real edgeMargin: 40
    // Room between the buttons and the card's right edge: a filled button
    // lines up with the content (24) rather than with text buttons' padding.
    property real buttonsRightMargin: 8
    // The dark look: the scheme's surface behind on-surface texts.
    readonly property bool dark: colors ? colors.dark : false
    readonly property color textColor: dark ? colors.onSurface : "#DE000000"
    default property alias content: body.data
    property alias buttons: buttonRow.data

    anchors.centerIn: parent
    width: Math.min(Math.max(implicitContentWidth + 48, minWidth), maxWidth, parent ? parent.width - 2 * edgeMargin : maxWidth)
    property real implicitContentWidth: 280
    height: Math.min(column.implicitHeight, parent ? parent.height - 48 : column.implicitHeight)
    radius: 4
    color: dark ? colors.surface : "white"
    // Controls inside (fields, cursors, busy marks) follow the dialog's
    // brightness and accent.
    Material.theme: dark ? Material.Dark : Material.Light
    Material.accent: colors ? colors.primary : Material.accent

    MouseArea { anchors.fill: parent }

    ColumnLayout {
        id: column
        anchors.fill: parent
        spacing: 0

        Text {
            objectName: "dialogTitle"
            Accessible.role: Accessible.Heading
            Accessible.name: text
            visible: frame.title.length > 0
            text: frame.title
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: frame.textColor
            font.pixelSize: 20
            font.weight: Font.Medium
            font.bold: frame.dark
            Layout.fillWidth: true
            Layout.topMargin: 24
            Layout.leftMargin: 24
            Layout.rightMargin: 24
        }
        ColumnLayout {
            id: body
            spacing: 12
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.topMargin: 16
            Layout.leftMargin: 24
            Layout.rightMargin: 24
        }
        RowLayout {
            id: buttonRow
            spacing: 8
            Layout.alignment: Qt.AlignRight
            Layout.margins: 8
            Layout.topMargin: 16
            Layout.rightMargin: frame.buttonsRightMargin
        }
    }
}
