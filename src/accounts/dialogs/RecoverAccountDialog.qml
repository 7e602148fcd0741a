import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Coinvale.Kit
import Coinvale.Accounts

// "Recover Account": answers "pin", "google", or nothing.
FadeDialog {
    id: dialog
    objectName: "recoverAccountDialog"
    property string accountId
    readonly property var colors: theme.colors

    AccountTheme {
        id: theme
        accountId: dialog.accountId
    }

    AlertDialogFrame {
        id: frame
        colors: dialog.colors
        title: "Recover Account"
        radius: 16
        color: dialog.colors.surface
        implicitContentWidth: 320

        Repeater {
            id: options
            model: [
                { label: "Use recovery PIN", answer: "pin", name: "pinOption" },
                { label: "Reset with Google (reauth required)", answer: "google", name: "googleOption" },
                { label: "Cancel", answer: "", name: "cancelOption" }
            ]
            delegate: ItemDelegate {
                id: option
                required property var modelData
                required property int index
                objectName: modelData.name
                focus: index === 0
                focusPolicy: Qt.StrongFocus
                Keys.onUpPressed: options.step(index, -1)
                Keys.onDownPressed: options.step(index, 1)
                Layout.fillWidth: true
                Layout.leftMargin: -24
                Layout.rightMargin: -24
                leftPadding: 24
                rightPadding: 24
                Accessible.role: Accessible.Button
                Accessible.name: modelData.label
                Accessible.onPressAction: clicked()
                contentItem: Text {
                    text: modelData.label
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: 16
                    color: frame.textColor
                    verticalAlignment: Text.AlignVCenter
                }
                background: Rectangle {
                    color: Qt.alpha(frame.textColor, option.down ? 0.12 : (option.visualFocus ? 0.12 : (option.hovered ? 0.06 : 0)))
                    Rectangle {
                        objectName: "focusMark"
                        anchors.fill: parent
                        color: "transparent"
                        visible: option.visualFocus
                        border.width: 2
                        border.color: frame.textColor
                    }
                }
                onClicked: dialog.close(modelData.answer.length > 0 ? modelData.answer : undefined)
            }
            // Up and Down go round the options.
            function step(from, by) {
                const next = itemAt((from + by + count) % count)
                if (next)
                    next.forceActiveFocus(by > 0 ? Qt.TabFocusReason : Qt.BacktabFocusReason)
            }
        }
    }
}
