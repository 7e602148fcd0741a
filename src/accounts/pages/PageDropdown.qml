import QtQuick
import QtQuick.Controls
import Coinvale.Kit
import Coinvale.Accounts

// A drop-down of the account pages: a field showing the current choice; a
// tap opens the list of choices ({value, text}) in the canvas's popup layer.
Item {
    id: dropdown
    property var colors
    property var choices: []
    property string currentText
    property string accessibleName
    signal picked(var value)

    implicitHeight: 48

    function open() {
        const layer = AppServices.popupLayer
        if (!layer)
            return
        const origin = field.mapToItem(layer, 0, field.height)
        const sheet = listComponent.createObject(layer, { listX: origin.x, listY: origin.y, fieldWidth: field.width,
                                                          byKeyboard: fieldPress.visualFocus })
        if (sheet)
            sheet.forceActiveFocus()
    }

    Rectangle {
        id: field
        anchors.fill: parent
        radius: 8
        color: dropdown.colors ? dropdown.colors.surfaceContainerHighest : "#EEEEEE"
        border.width: 1
        border.color: dropdown.colors ? Qt.alpha(dropdown.colors.onSurface, 0.3) : "#40000000"

        Text {
            anchors.left: parent.left
            anchors.right: arrow.left
            anchors.leftMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            text: dropdown.currentText
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.pixelSize: 16
            color: dropdown.colors ? dropdown.colors.onSurface : "black"
        }
        MaterialIcon {
            id: arrow
            name: "arrow_drop_down"
            anchors.right: parent.right
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            color: dropdown.colors ? dropdown.colors.onSurfaceVariant : "black"
        }
        PressArea {
            id: fieldPress
            objectName: "dropdownOpener"
            anchors.fill: parent
            radius: 8
            markColor: dropdown.colors ? dropdown.colors.onSurface : "black"
            // The box screen readers see is what takes the focus.
            readerRole: Accessible.ComboBox
            Accessible.name: dropdown.accessibleName + ": " + dropdown.currentText
            Accessible.onPressAction: dropdown.open()
            onClicked: dropdown.open()
        }
    }

    Component {
        id: listComponent
        FocusScope {
            id: sheet
            objectName: "dropdownList"
            // A tap anywhere else closes the list.
            anchors.fill: parent
            // The list has the keys while it is open: the arrows move, Enter
            // or Space picks, Escape closes it and nothing else.
            function dismiss() {
                fieldPress.forceActiveFocus(sheet.byKeyboard ? Qt.TabFocusReason : Qt.PopupFocusReason)
                sheet.destroy()
            }
            Keys.onEscapePressed: sheet.dismiss()
            property real listX: 0
            property real listY: 0
            property real fieldWidth: 0
            // Opened from the keyboard: the field keeps its focus mark after.
            property bool byKeyboard: false

            MouseArea {
                anchors.fill: parent
                onClicked: sheet.destroy()
            }
            Rectangle {
                x: Math.min(sheet.listX, sheet.width - width - 8)
                y: Math.min(sheet.listY, sheet.height - height - 8)
                width: sheet.fieldWidth
                height: Math.min(list.contentHeight, 320)
                radius: 4
                color: dropdown.colors ? dropdown.colors.surface : "white"
                border.width: 1
                border.color: dropdown.colors ? Qt.alpha(dropdown.colors.onSurface, 0.12) : "#1F000000"
                clip: true
                ListView {
                    id: list
                    anchors.fill: parent
                    model: dropdown.choices
                    boundsBehavior: Flickable.StopAtBounds
                    focus: true
                    keyNavigationEnabled: true
                    currentIndex: Math.max(0, dropdown.choices.findIndex(c => c.text === dropdown.currentText))
                    Keys.onReturnPressed: if (currentItem) currentItem.choose()
                    Keys.onEnterPressed: if (currentItem) currentItem.choose()
                    Keys.onSpacePressed: if (currentItem) currentItem.choose()
                    // Home and End go to the ends, Page Up and Down a list's
                    // height, and a letter to the next choice starting with it.
                    Keys.onPressed: event => {
                        const rows = Math.max(1, Math.floor(height / 44) - 1)
                        let to = -1
                        if (event.key === Qt.Key_Home)
                            to = 0
                        else if (event.key === Qt.Key_End)
                            to = count - 1
                        else if (event.key === Qt.Key_PageUp)
                            to = Math.max(0, currentIndex - rows)
                        else if (event.key === Qt.Key_PageDown)
                            to = Math.min(count - 1, currentIndex + rows)
                        else if (event.text.length === 1 && event.text.trim().length === 1)
                            to = nextStartingWith(event.text.toLowerCase())
                        if (to < 0)
                            return
                        currentIndex = to
                        event.accepted = true
                    }
                    function nextStartingWith(letter) {
                        for (let i = 1; i <= count; ++i) {
                            const at = (currentIndex + i) % count
                            if (String(dropdown.choices[at].text).toLowerCase().startsWith(letter))
                                return at
                        }
                        return -1
                    }
                    delegate: Rectangle {
                        required property var modelData
                        required property int index
                        width: list.width
                        height: 44
                        color: tap.pressed || (list.activeFocus && list.currentIndex === index)
                               ? Qt.alpha(dropdown.colors ? dropdown.colors.onSurface : "black", 0.12) : "transparent"
                        // The keyboard's row: a ring in the text colour.
                        border.width: list.activeFocus && list.currentIndex === index ? 2 : 0
                        border.color: dropdown.colors ? dropdown.colors.onSurface : "black"
                        Accessible.role: Accessible.ListItem
                        Accessible.name: modelData.text
                        Accessible.onPressAction: choose()
                        // The list closes first: the pick may rebuild the
                        // choices, and with them this row.
                        function choose() {
                            const value = modelData.value
                            sheet.dismiss()
                            dropdown.picked(value)
                        }
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            anchors.left: parent.left
                            anchors.leftMargin: 12
                            text: modelData.text
                            textFormat: Text.PlainText
                            font.pixelSize: 16
                            color: dropdown.colors ? dropdown.colors.onSurface : "black"
                        }
                        MouseArea {
                            id: tap
                            anchors.fill: parent
                            onClicked: parent.choose()
                        }
                    }
                }
            }
        }
    }
}
