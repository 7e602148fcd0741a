import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Coinvale.Kit
import Coinvale.Accounts

// One month of an account: three day cells to a row, each with the day's
// totals per category; a tap on a day lists its entries.
Item {
    id: page
    objectName: "calendarPage"
    property string accountId

    AccountTheme {
        id: theme
        accountId: page.accountId
    }
    readonly property var colors: theme.colors

    CalendarViewModel {
        id: calendar
        accountId: page.accountId
        colors: theme.colors
    }
    property alias model: calendar

    Rectangle {
        anchors.fill: parent
        color: page.colors.background
    }

    // The header's icon buttons, with a tip while hovered.
    component MonthButton: IconButton {
        id: button
        markColor: page.colors.onSurface
        property string iconName
        property string tip
        Accessible.name: tip
        Accessible.onPressAction: clicked()
        contentItem: MaterialIcon {
            name: button.iconName
            color: page.colors.onSurface
        }
        HoverTip {
            text: button.tip
            shown: button.hovered
            bounds: page
        }
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.topMargin: 8
        anchors.bottomMargin: 8
        anchors.leftMargin: 12
        anchors.rightMargin: 12
        spacing: 3

        RowLayout {
            z: 2
            Layout.fillWidth: true
            MonthButton {
                objectName: "previousMonthButton"
                iconName: "chevron_left"
                tip: "Previous month"
                onClicked: calendar.previousMonth()
            }
            Text {
                objectName: "monthTitle"
                Accessible.role: Accessible.Heading
                Accessible.name: text
                text: calendar.monthTitle
                textFormat: Text.PlainText
                horizontalAlignment: Text.AlignHCenter
                font.pixelSize: 22
                color: page.colors.onSurface
                Layout.fillWidth: true
            }
            MonthButton {
                objectName: "nextMonthButton"
                iconName: "chevron_right"
                tip: "Next month"
                onClicked: calendar.nextMonth()
            }
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true

            GridView {
                id: grid
                objectName: "dayGrid"
                // 4 px inside its area; each cell carries the 6 px gap on its
                // right and bottom, so the grid reaches 6 px further right.
                x: 4
                y: 4
                width: parent.width - 8 + 6
                height: parent.height - 8
                cellWidth: width / 3
                cellHeight: cellWidth
                cacheBuffer: 600
                boundsBehavior: Flickable.StopAtBounds
                model: calendar.cells
                // One stop for Tab; the arrows move through the days and Enter
                // or Space opens the current one.
                activeFocusOnTab: true
                keyNavigationEnabled: true
                function openCurrent() {
                    const item = currentItem
                    if (item && item.day > 0)
                        calendar.openDay(item.day)
                }
                Keys.onReturnPressed: openCurrent()
                Keys.onEnterPressed: openCurrent()
                Keys.onSpacePressed: openCurrent()

                delegate: Item {
                    id: cell
                    required property int index
                    required property int day
                    required property bool today
                    required property var lines
                    width: grid.cellWidth
                    height: grid.cellHeight
                    objectName: "dayCell" + day

                    GlassCard {
                        visible: cell.day > 0
                        colors: page.colors
                        borderRadius: 8
                        width: grid.cellWidth - 6
                        height: grid.cellHeight - 6
                        padding: 6
                        Accessible.role: Accessible.Button
                        Accessible.name: cell.day > 0 ? calendar.monthTitle.split(" ")[0] + " " + cell.day : ""
                        Accessible.onPressAction: calendar.openDay(cell.day)

                        ColumnLayout {
                            height: parent ? parent.height : 0
                            spacing: 4
                            Text {
                                text: cell.day
                                textFormat: Text.PlainText
                                font.pixelSize: 14
                                font.bold: true
                                color: page.colors.onSurface
                            }
                            ListView {
                                interactive: contentHeight > height
                                boundsBehavior: Flickable.StopAtBounds
                                clip: true
                                model: cell.lines
                                Layout.fillWidth: true
                                Layout.fillHeight: true
                                delegate: Text {
                                    required property var modelData
                                    width: ListView.view ? ListView.view.width : 0
                                    text: modelData.text
                                    textFormat: Text.PlainText
                                    elide: Text.ElideRight
                                    font.pixelSize: 11
                                    font.bold: true
                                    color: modelData.color
                                }
                            }
                        }
                    }
                    Rectangle {
                        objectName: "todayOutline"
                        visible: cell.today
                        width: grid.cellWidth - 6
                        height: grid.cellHeight - 6
                        radius: 8
                        color: "transparent"
                        border.width: 2
                        border.color: page.colors.primary
                    }
                    Rectangle {
                        objectName: "focusMark"
                        visible: grid.activeFocus && grid.currentIndex === cell.index && cell.day > 0
                        width: grid.cellWidth - 6
                        height: grid.cellHeight - 6
                        radius: 8
                        color: Qt.alpha(page.colors.onSurface, 0.08)
                        border.width: 3
                        border.color: page.colors.onSurface
                    }
                    MouseArea {
                        enabled: cell.day > 0
                        width: grid.cellWidth - 6
                        height: grid.cellHeight - 6
                        onClicked: calendar.openDay(cell.day)
                    }
                }
            }
        }
    }

    Connections {
        target: calendar
        function onAutoScrollDue() {
            if (grid.height <= 0)
                return
            // The keyboard starts on today, where the view is.
            const today = calendar.todayIndex()
            if (today >= 0)
                grid.currentIndex = today
            const offset = calendar.todayScrollOffset(grid.contentHeight - grid.height)
            if (offset >= 0)
                grid.contentY = grid.originY + offset
        }
    }
}
