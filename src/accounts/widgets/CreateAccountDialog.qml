import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Coinvale.Kit
import Coinvale.Accounts

// "Create New Account": a name and a currency. Closes with the controller's
// result ({name, currency}) on "Create" when both fields pass their checks,
// with nothing on "Cancel" or a tap outside.
FadeDialog {
    id: dialog
    objectName: "createAccountDialog"
    property var colors
    // The CreateAccountController: checks, result, and the kept currency.
    property var controller
    property string nameError: ""

    readonly property bool dark: colors ? colors.dark : false
    readonly property color textColor: dark ? "white" : "#DE000000"

    function submit() {
        nameError = controller.nameError(nameField.text)
        const currencyError = currencyField.validate()
        if (nameError.length === 0 && currencyError.length === 0)
            dialog.close(controller.resultFor(nameField.text))
    }

    Rectangle {
        id: card
        objectName: "createAccountCard"
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 520)
        height: Math.min(column.implicitHeight + 48, parent.height * 0.9)
        radius: 28
        // The overview's orange at 10 % over the highest surface container.
        color: dialog.colors ? Qt.tint(dialog.colors.surfaceContainerHighest, Qt.rgba(1, 0.647, 0, 0.10))
                             : "white"
        Material.theme: dialog.dark ? Material.Dark : Material.Light
        Material.accent: dialog.colors ? dialog.colors.primary : Material.Orange

        // A tap on the card never reaches the barrier.
        MouseArea { anchors.fill: parent }

        Flickable {
            anchors.fill: parent
            anchors.margins: 24
            contentHeight: column.implicitHeight
            clip: true
            boundsBehavior: Flickable.StopAtBounds

            ColumnLayout {
                id: column
                width: parent.width
                spacing: 0

                Text {
                    objectName: "createAccountTitle"
                    text: "Create New Account"
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                    textFormat: Text.PlainText
                    color: dialog.textColor
                    font.pixelSize: 24
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    Layout.fillWidth: true
                }

                LabeledTextField {
                    id: nameField
                    objectName: "accountNameField"
                    colors: dialog.colors
                    label: "Account Name"
                    hasError: dialog.nameError.length > 0
                    cornerRadius: 8
                    color: dialog.textColor
                    inputMethodHints: Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
                    selectByMouse: false
                    focus: true
                    Layout.fillWidth: true
                    Layout.topMargin: 24
                    onAccepted: currencyField.focusField()
                }
                Text {
                    objectName: "accountNameError"
                    visible: dialog.nameError.length > 0
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    text: dialog.nameError
                    textFormat: Text.PlainText
                    color: dialog.colors ? dialog.colors.error : Material.color(Material.Red)
                    font.pixelSize: 12
                    Layout.fillWidth: true
                    Layout.topMargin: 4
                    Layout.leftMargin: 12
                }

                SearchableCurrencyDropdown {
                    id: currencyField
                    objectName: "currencyPicker"
                    colors: dialog.colors
                    selectedCurrency: dialog.controller ? dialog.controller.currency : "USD"
                    onPicked: (code) => dialog.controller.currency = code
                    onSubmitted: dialog.submit()
                    Layout.fillWidth: true
                    Layout.topMargin: 16
                }

                RowLayout {
                    spacing: 16
                    Layout.alignment: Qt.AlignRight
                    Layout.topMargin: 32
                    // Room inside the card's clip for the focus ring.
                    Layout.rightMargin: 4
                    Layout.bottomMargin: 4
                    KitButton {
                        objectName: "cancelButton"
                        text: "Cancel"
                        textColor: dialog.colors ? dialog.colors.primary : Material.accentColor
                        onClicked: dialog.close(undefined)
                    }
                    KitButton {
                        objectName: "createButton"
                        text: "Create"
                        filled: true
                        fillColor: dialog.colors ? dialog.colors.primary : Material.accentColor
                        textColor: dialog.colors ? dialog.colors.onPrimary : "white"
                        onClicked: dialog.submit()
                    }
                }
            }
        }
    }
}
