import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Coinvale.Kit
import Coinvale.Accounts

// A date picker limited to a range of days. Closes with the picked day as
// "yyyy-MM-dd", or with nothing when dismissed.
FadeDialog {
    id: dialog
    objectName: "datePickerDialog"
    property var colors
    property string firstDate
    property string lastDate
    property string initialDate

    readonly property color onSurface: colors ? colors.onSurface : "black"
    readonly property color primary: colors ? colors.primary : "#6200EE"

    DatePickerModel {
        id: picker
        objectName: "datePickerModel"
        Component.onCompleted: setup(dialog.firstDate, dialog.lastDate, dialog.initialDate)
    }

    Rectangle {
        id: frame
        anchors.centerIn: parent
        width: Math.min(360, parent.width - 48)
        height: column.implicitHeight
        radius: 16
        color: dialog.colors ? dialog.colors.surface : "white"
        MouseArea { anchors.fill: parent }

        ColumnLayout {
            id: column
            anchors.left: parent.left
            anchors.right: parent.right
            spacing: 8

            Text {
                text: "Select date"
                textFormat: Text.PlainText
                color: dialog.colors ? dialog.colors.onSurfaceVariant : "#757575"
                font.pixelSize: 12
                Layout.topMargin: 16
                Layout.leftMargin: 24
            }
            Text {
                objectName: "selectedDateText"
                text: picker.selectedText
                textFormat: Text.PlainText
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                color: dialog.onSurface
                font.pixelSize: 28
                Layout.leftMargin: 24
            }
            Rectangle {
                height: 1
                color: Qt.rgba(dialog.onSurface.r, dialog.onSurface.g, dialog.onSurface.b, 0.12)
                Layout.fillWidth: true
            }
            RowLayout {
                Layout.leftMargin: 16
                Layout.rightMargin: 8
                Text {
                    objectName: "monthTitle"
                    text: picker.monthTitle
                    textFormat: Text.PlainText
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    color: dialog.onSurface
                    font.pixelSize: 14
                    font.weight: Font.Medium
                    Layout.fillWidth: true
                }
                IconButton {
                    objectName: "previousMonth"
                    markColor: dialog.onSurface
                    enabled: picker.canGoBack
                    Accessible.role: Accessible.Button
                    Accessible.name: "Previous month"
                    Accessible.onPressAction: clicked()
                    contentItem: MaterialIcon {
                        name: "chevron_left"
                        color: dialog.onSurface
                        opacity: parent.enabled ? 1 : 0.38
                    }
                    onClicked: picker.previousMonth()
                }
                IconButton {
                    objectName: "nextMonth"
                    markColor: dialog.onSurface
                    enabled: picker.canGoForward
                    Accessible.role: Accessible.Button
                    Accessible.name: "Next month"
                    Accessible.onPressAction: clicked()
                    contentItem: MaterialIcon {
                        name: "chevron_right"
                        color: dialog.onSurface
                        opacity: parent.enabled ? 1 : 0.38
                    }
                    onClicked: picker.nextMonth()
                }
            }
            DayOfWeekRow {
                locale: Qt.locale("en_US")
                Layout.fillWidth: true
                Layout.leftMargin: 12
                Layout.rightMargin: 12
                delegate: Text {
                    required property string shortName
                    text: shortName.charAt(0)
                    textFormat: Text.PlainText
                    horizontalAlignment: Text.AlignHCenter
                    color: dialog.onSurface
                    font.pixelSize: 12
                }
            }
            // The arrows move the focused day (a day across, a week up or
            // down, into the months around it); Enter or Space chooses it.
            MonthGrid {
                id: grid
                objectName: "monthGrid"
                locale: Qt.locale("en_US")
                year: picker.year
                month: picker.month - 1
                // The keyboard starts on the days when the picker opens.
                focus: true
                focusPolicy: Qt.StrongFocus
                Layout.fillWidth: true
                Layout.leftMargin: 12
                Layout.rightMargin: 12
                // The ring shows once the keyboard is used on the days (or Tab
                // brought it there), not for a mouse user.
                property bool keyboardUsed: false
                readonly property bool showsFocus: activeFocus && (visualFocus || keyboardUsed)
                Accessible.role: Accessible.Grouping
                Accessible.name: picker.focusedName
                Keys.onPressed: event => {
                    if (event.modifiers & (Qt.ControlModifier | Qt.AltModifier | Qt.ShiftModifier))
                        return
                    switch (event.key) {
                    case Qt.Key_Left: picker.moveFocus(-1); break
                    case Qt.Key_Right: picker.moveFocus(1); break
                    case Qt.Key_Up: picker.moveFocus(-7); break
                    case Qt.Key_Down: picker.moveFocus(7); break
                    case Qt.Key_Return:
                    case Qt.Key_Enter:
                    case Qt.Key_Space: picker.selectFocused(); break
                    default: return
                    }
                    keyboardUsed = true
                    event.accepted = true
                }
                delegate: Item {
                    id: cell
                    required property int day
                    required property int month
                    required property int year
                    readonly property bool inMonth: month === grid.month
                    // Reading the range makes the binding follow it.
                    readonly property bool selectable: inMonth && (picker.firstDate, picker.lastDate,
                                                                   picker.isSelectableDay(year, month + 1, day))
                    readonly property bool selected: inMonth && (picker.selectedIso,
                                                                 picker.isSelectedDay(year, month + 1, day))
                    readonly property bool keyboardDay: inMonth && grid.activeFocus
                                                        && (picker.focusedDate,
                                                            picker.isFocusedDay(year, month + 1, day))
                    implicitWidth: 40
                    implicitHeight: 40
                    Accessible.role: Accessible.Button
                    Accessible.name: cell.inMonth ? picker.dayNameOf(cell.year, cell.month + 1, cell.day) : ""
                    Accessible.selected: cell.selected
                    Accessible.focused: cell.keyboardDay
                    Accessible.onPressAction: if (cell.selectable) picker.selectDay(cell.year, cell.month + 1, cell.day)
                    Rectangle {
                        anchors.centerIn: parent
                        width: 36
                        height: 36
                        radius: 18
                        color: cell.selected ? dialog.primary
                                             : (cell.keyboardDay && grid.showsFocus ? Qt.alpha(dialog.onSurface, 0.12)
                                                                                     : "transparent")
                    }
                    // The keyboard's focus ring, clear of the fill of a chosen day.
                    Rectangle {
                        objectName: "focusMark"
                        anchors.centerIn: parent
                        width: 44
                        height: 44
                        radius: 22
                        color: "transparent"
                        visible: cell.keyboardDay && grid.showsFocus
                        border.width: 2
                        border.color: dialog.onSurface
                    }
                    Text {
                        anchors.centerIn: parent
                        visible: cell.inMonth
                        text: cell.day
                        textFormat: Text.PlainText
                        color: cell.selected ? (dialog.colors ? dialog.colors.onPrimary : "white") : dialog.onSurface
                        opacity: cell.selectable ? 1 : 0.38
                        font.pixelSize: 14
                    }
                    MouseArea {
                        anchors.fill: parent
                        enabled: cell.selectable
                        onClicked: {
                            picker.selectDay(cell.year, cell.month + 1, cell.day)
                            grid.keyboardUsed = false
                            grid.forceActiveFocus(Qt.MouseFocusReason)
                        }
                    }
                }
            }
            RowLayout {
                spacing: 8
                Layout.alignment: Qt.AlignRight
                Layout.margins: 8
                KitButton {
                    objectName: "cancelButton"
                    text: "Cancel"
                    textColor: dialog.primary
                    onClicked: dialog.close(undefined)
                }
                KitButton {
                    objectName: "okButton"
                    text: "OK"
                    textColor: dialog.primary
                    onClicked: dialog.close(picker.selectedIso)
                }
            }
        }
    }
}
