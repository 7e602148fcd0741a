import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Coinvale.Kit
import Coinvale.Accounts

// "Withdraw from Savings": the current balance, a whole amount and an
// optional note. Closes with WithdrawalFields on "Withdraw", false on "Cancel",
// nothing on a tap outside.
FadeDialog {
    id: dialog
    objectName: "withdrawDialog"
    property var colors
    property var model
    property string currencySymbol
    property real cornerRadius: 16
    property string title: "Withdraw from Savings"
    property bool showBalance: true
    property string amountLabel: "Amount to withdraw"
    property string confirmText: "Withdraw"
    property bool tonalConfirm: false
    property alias amountText: amountInput.text
    property alias noteText: noteInput.text

    readonly property color onSurface: colors ? colors.onSurface : "black"
    // Set when the amount field refused a keystroke (a "." or a letter):
    // the field says so instead of silently dropping it.
    property bool amountRefused: false

    // An amount filled in (an edited withdrawal may hold decimals) is kept
    // as it is until the user changes it.
    Component.onCompleted: {
        wholeAmounts.keptText = amountInput.text
        amountRefused = false
    }

    function confirm() {
        dialog.close(DialogAnswers.withdrawal(amountInput.text, noteInput.text))
    }

    Rectangle {
        id: frame
        objectName: "withdrawFrame"
        anchors.centerIn: parent
        width: Math.min(0.92 * (parent.width - 48), 720)
        height: Math.min(content.implicitHeight + 32, parent.height - 24)
        radius: dialog.cornerRadius
        color: dialog.colors ? dialog.colors.surface : "white"
        // Elevation 8: a soft shadow under the frame.
        Rectangle {
            z: -1
            anchors.fill: parent
            anchors.topMargin: 4
            anchors.bottomMargin: -4
            radius: parent.radius
            color: Qt.rgba(0, 0, 0, 0.25)
        }
        MouseArea { anchors.fill: parent }

        ColumnLayout {
            id: content
            anchors.fill: parent
            anchors.margins: 16
            spacing: 12

            Text {
                objectName: "dialogTitle"
                Accessible.role: Accessible.Heading
                Accessible.name: text
                text: dialog.title
                textFormat: Text.PlainText
                font.pixelSize: 22
                color: dialog.onSurface
                Layout.fillWidth: true
            }
            // The middle scrolls when it does not fit.
            Flickable {
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.preferredHeight: fields.implicitHeight
                contentHeight: fields.implicitHeight
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                ColumnLayout {
                    id: fields
                    width: parent.width
                    spacing: 12
                    Text {
                        objectName: "balanceLine"
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                        visible: dialog.showBalance
                        text: dialog.model ? dialog.model.balanceLine : ""
                        textFormat: Text.PlainText
                        font.pixelSize: 14
                        color: dialog.onSurface
                        Layout.fillWidth: true
                    }
                    SavingsFormField {
                        colors: dialog.colors
                        label: dialog.amountLabel
                        prefix: dialog.currencySymbol + " "
                        focused: amountInput.activeFocus
                        Layout.fillWidth: true
                        TextField {
                            id: amountInput
                            objectName: "amountField"
                            Accessible.name: dialog.amountLabel
                            background: null
                            padding: 0
                            font.pixelSize: 16
                            color: dialog.onSurface
                            inputMethodHints: Qt.ImhDigitsOnly
                            validator: WholeNumberValidator {
                                id: wholeAmounts
                                onRefused: dialog.amountRefused = true
                            }
                            focus: true
                            onTextEdited: if (text.length === 0) dialog.amountRefused = false
                            // Enter withdraws, as the button does.
                            Keys.onReturnPressed: confirmButton.clicked()
                            Keys.onEnterPressed: confirmButton.clicked()
                        }
                    }
                    Text {
                        objectName: "amountNote"
                        visible: dialog.amountRefused
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                        text: "Whole amounts only"
                        textFormat: Text.PlainText
                        font.pixelSize: 12
                        color: dialog.colors ? dialog.colors.error : "#B00020"
                        Layout.leftMargin: 12
                        Layout.fillWidth: true
                    }
                    SavingsFormField {
                        colors: dialog.colors
                        label: "Note (optional)"
                        focused: noteInput.activeFocus
                        Layout.fillWidth: true
                        TextArea {
                            id: noteInput
                            objectName: "noteField"
                            Accessible.name: "Note (optional)"
                            background: null
                            padding: 0
                            font.pixelSize: 16
                            color: dialog.onSurface
                            wrapMode: TextEdit.Wrap
                            textFormat: TextEdit.PlainText
                            inputMethodHints: Qt.ImhMultiLine
                            // One to five lines.
                            implicitHeight: Math.min(Math.max(contentHeight, font.pixelSize * 1.4),
                                                     font.pixelSize * 1.4 * 5)
                        }
                    }
                }
            }
            RowLayout {
                spacing: 8
                Layout.alignment: Qt.AlignRight
                KitButton {
                    objectName: "cancelButton"
                    text: "Cancel"
                    textColor: dialog.colors ? dialog.colors.primary : "#6200EE"
                    onClicked: dialog.close(false)
                }
                KitButton {
                    id: confirmButton
                    objectName: "confirmButton"
                    text: dialog.confirmText
                    filled: true
                    fillColor: dialog.tonalConfirm ? dialog.colors.secondaryContainer : dialog.colors.primary
                    textColor: dialog.tonalConfirm ? dialog.colors.onSecondaryContainer : dialog.colors.onPrimary
                    onClicked: dialog.confirm()
                }
            }
        }
    }
}
