import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Coinvale.Kit
import Coinvale.Accounts

// One of the two policy texts, selectable, in a scrolling area.
FadeDialog {
    id: dialog
    objectName: "policyDialog"
    property string accountId
    property string title
    property string text
    readonly property var colors: theme.colors

    AccountTheme {
        id: theme
        accountId: dialog.accountId
    }

    Rectangle {
        id: card
        anchors.centerIn: parent
        width: Math.max(280, parent.width * 0.92)
        height: parent.height * 0.84
        radius: 28
        color: dialog.colors.surface
        MouseArea { anchors.fill: parent }

        ColumnLayout {
            anchors.fill: parent
            anchors.margins: 24
            spacing: 16
            Text {
                objectName: "policyTitle"
                Accessible.role: Accessible.Heading
                Accessible.name: text
                text: dialog.title
                textFormat: Text.PlainText
                color: dialog.colors.onSurface
                font.pixelSize: 22
                Layout.fillWidth: true
            }
            Flickable {
                id: flick
                clip: true
                contentWidth: width
                contentHeight: body.implicitHeight
                boundsBehavior: Flickable.StopAtBounds
                Layout.fillWidth: true
                Layout.fillHeight: true
                ScrollBar.vertical: ScrollBar {}
                TextEdit {
                    id: body
                    objectName: "policyText"
                    width: flick.width
                    text: dialog.text
                    textFormat: TextEdit.PlainText
                    readOnly: true
                    selectByMouse: true
                    wrapMode: TextEdit.Wrap
                    color: dialog.colors.onSurface
                    selectionColor: dialog.colors.primary
                    selectedTextColor: dialog.colors.onPrimary
                    font.pixelSize: 14
                    tabStopDistance: 16
                    Accessible.name: dialog.title
                }
            }
            KitButton {
                objectName: "closeButton"
                text: "Close"
                textColor: dialog.colors.primary
                Layout.alignment: Qt.AlignRight
                onClicked: dialog.close(undefined)
            }
        }
    }
}
