import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Coinvale.Kit
import Coinvale.Accounts

// The entry editor: adds an entry (no entryId) or edits one. Closes with the
// form's store values (made in C++ from the fields' texts) or with nothing
// when cancelled.
FadeDialog {
    id: dialog
    objectName: "transactionDialog"
    property string accountId
    property string entryId
    property var colors
    property string barrierLabel: entryId.length > 0 ? "Edit Transaction" : "Add Transaction"

    readonly property alias form: entryForm
    readonly property color onSurface: colors ? colors.onSurface : "black"
    readonly property color primary: colors ? colors.primary : "#6200EE"

    function save() {
        const result = entryForm.save()
        if (result !== undefined && result !== null)
            dialog.close(result)
    }

    TransactionForm {
        id: entryForm
        objectName: "transactionForm"
        entryId: dialog.entryId
        accountId: dialog.accountId
        colors: dialog.colors
    }

    Material.theme: colors && colors.dark ? Material.Dark : Material.Light

    // A check box with a focus ring around its box in the text colour.
    component MarkedCheckBox: CheckBox {
        id: box
        Rectangle {
            objectName: "focusMark"
            anchors.centerIn: box.indicator
            width: 34
            height: 34
            radius: 17
            color: "transparent"
            visible: box.visualFocus
            border.width: 2
            border.color: dialog.onSurface
        }
    }
    Material.primary: primary
    Material.accent: primary

    Rectangle {
        id: frame
        objectName: "transactionDialogFrame"
        anchors.centerIn: parent
        width: Math.min(520, parent.width - 48)
        height: Math.min(flick.contentHeight, parent.height - 48 - Qt.inputMethod.keyboardRectangle.height)
        radius: 16
        color: dialog.colors ? dialog.colors.surface : "white"
        // Scales in along an elastic curve while the dialog fades in.
        scale: 0.85
        Component.onCompleted: scale = 1
        Behavior on scale { NumberAnimation { duration: 300; easing.type: Easing.OutElastic } }
        MouseArea { anchors.fill: parent }

        Flickable {
            id: flick
            anchors.fill: parent
            clip: true
            contentWidth: width
            contentHeight: column.implicitHeight + 48
            boundsBehavior: Flickable.StopAtBounds

            ColumnLayout {
                id: column
                x: 24
                y: 24
                width: flick.width - 48
                spacing: 12

                Text {
                    objectName: "editorTitle"
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                    text: entryForm.heading
                    textFormat: Text.PlainText
                    color: dialog.onSurface
                    font.pixelSize: 22
                    font.weight: Font.Bold
                    horizontalAlignment: Text.AlignHCenter
                    Layout.fillWidth: true
                }

                RowLayout {
                    spacing: 8
                    Layout.fillWidth: true
                    Repeater {
                        model: ["Income", "Spend", "Savings"]
                        delegate: Item {
                            id: tile
                            required property string modelData
                            required property int index
                            readonly property bool chosen: entryForm.category === index
                            objectName: "categoryTile" + modelData
                            Layout.preferredWidth: (column.width - 16) / 3
                            implicitHeight: tileColumn.implicitHeight

                            ColumnLayout {
                                id: tileColumn
                                anchors.left: parent.left
                                anchors.right: parent.right
                                spacing: 0
                                // The box is what the keyboard focuses and a
                                // screen reader reads, named by its tile.
                                MarkedCheckBox {
                                    checked: tile.chosen
                                    Layout.alignment: Qt.AlignHCenter
                                    Accessible.name: tile.modelData
                                    onClicked: {
                                        entryForm.toggleCategory(tile.index)
                                        checked = Qt.binding(() => tile.chosen)
                                    }
                                }
                                Text {
                                    text: tile.modelData
                                    textFormat: Text.PlainText
                                    color: tile.chosen ? dialog.primary : dialog.onSurface
                                    font.pixelSize: 14
                                    font.weight: Font.Bold
                                    horizontalAlignment: Text.AlignHCenter
                                    Layout.fillWidth: true
                                }
                            }
                            TapHandler { onTapped: entryForm.toggleCategory(tile.index) }
                        }
                    }
                }

                EntryTextField {
                    id: amountField
                    objectName: "amountField"
                    colors: dialog.colors
                    label: "Amount"
                    prefix: entryForm.amountPrefix
                    text: entryForm.amountText
                    inputMethodHints: Qt.ImhFormattedNumbersOnly
                    validator: ThousandsSeparatorValidator {}
                    onTextChanged: entryForm.amountText = text
                    Keys.onReturnPressed: saveButton.clicked()
                    Keys.onEnterPressed: saveButton.clicked()
                    Layout.fillWidth: true
                }
                EntryTextField {
                    objectName: "titleField"
                    colors: dialog.colors
                    label: "Title"
                    text: entryForm.title
                    onTextChanged: entryForm.title = text
                    // Enter saves, as Save does.
                    Keys.onReturnPressed: saveButton.clicked()
                    Keys.onEnterPressed: saveButton.clicked()
                    Layout.fillWidth: true
                }
                EntryTextField {
                    objectName: "noteField"
                    colors: dialog.colors
                    label: "Note"
                    text: entryForm.note
                    onTextChanged: entryForm.note = text
                    Keys.onReturnPressed: saveButton.clicked()
                    Keys.onEnterPressed: saveButton.clicked()
                    Layout.fillWidth: true
                }

                MarkedCheckBox {
                    objectName: "recurringBox"
                    text: "Recurring"
                    checked: entryForm.recurring
                    Accessible.name: "Recurring"
                    onToggled: entryForm.recurring = checked
                    contentItem: Text {
                        leftPadding: parent.indicator.width + parent.spacing
                        text: parent.text
                        textFormat: Text.PlainText
                        color: dialog.onSurface
                        font.pixelSize: 16
                        verticalAlignment: Text.AlignVCenter
                    }
                    Layout.fillWidth: true
                }

                EntryTextField {
                    objectName: "intervalField"
                    visible: entryForm.recurring
                    colors: dialog.colors
                    label: "Recurrence interval (days)"
                    text: entryForm.recurrenceText
                    inputMethodHints: Qt.ImhDigitsOnly
                    validator: RegularExpressionValidator { regularExpression: /[0-9]*/ }
                    onTextChanged: entryForm.recurrenceText = text
                    Keys.onReturnPressed: saveButton.clicked()
                    Keys.onEnterPressed: saveButton.clicked()
                    Layout.fillWidth: true
                }

                RowLayout {
                    spacing: 8
                    Layout.fillWidth: true
                    Text {
                        objectName: "dateText"
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                        text: entryForm.dateText
                        textFormat: Text.PlainText
                        color: dialog.onSurface
                        font.pixelSize: 16
                        elide: Text.ElideRight
                        Layout.fillWidth: true
                    }
                    KitButton {
                        objectName: "changeDateButton"
                        text: "Change"
                        textColor: dialog.primary
                        onClicked: entryForm.changeDate()
                    }
                }

                RowLayout {
                    spacing: 12
                    Layout.fillWidth: true
                    Layout.topMargin: 8
                    KitButton {
                        objectName: "cancelButton"
                        text: "Cancel"
                        textColor: dialog.primary
                        onClicked: dialog.close(undefined)
                        Layout.fillWidth: true
                        Layout.preferredWidth: 1
                    }
                    KitButton {
                        id: saveButton
                        objectName: "saveButton"
                        text: "Save"
                        filled: true
                        fillColor: dialog.primary
                        textColor: dialog.colors ? dialog.colors.onPrimary : "white"
                        onClicked: dialog.save()
                        Layout.fillWidth: true
                        Layout.preferredWidth: 1
                    }
                }
            }
        }
    }
}
