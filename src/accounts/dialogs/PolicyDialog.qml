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
                objectName: "policyScroll"
                clip: true
                // The keys scroll the text: it has them as the dialog opens
                // and is a stop for Tab.
                focus: true
                activeFocusOnTab: true
                function scrollBy(dy) {
                    contentY = Math.max(originY, Math.min(contentY + dy, originY + contentHeight - height))
                }
                Keys.onUpPressed: scrollBy(-40)
                Keys.onDownPressed: scrollBy(40)
                Keys.onPressed: event => {
                    if (event.key === Qt.Key_PageUp || event.key === Qt.Key_PageDown)
                        scrollBy((event.key === Qt.Key_PageDown ? 1 : -1) * (height - 40))
                    else if (event.key === Qt.Key_Home)
                        scrollBy(-contentHeight)
                    else if (event.key === Qt.Key_End)
                        scrollBy(contentHeight)
                    else
                        return
                    event.accepted = true
                }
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
                    // Clear of the focus mark drawn on the edge.
                    padding: 6
                    color: dialog.colors.onSurface
                    selectionColor: dialog.colors.primary
                    selectedTextColor: dialog.colors.onPrimary
                    font.pixelSize: 14
                    tabStopDistance: 16
                    Accessible.name: dialog.title
                }
            }
            // The scrolling text's focus mark, drawn over its edge.
            Rectangle {
                objectName: "focusMark"
                parent: flick
                anchors.fill: parent
                color: "transparent"
                visible: flick.activeFocus
                radius: 4
                border.width: 2
                border.color: dialog.colors.primary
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
