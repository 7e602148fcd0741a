import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Coinvale.Kit
import Coinvale.Accounts

// The account's entry log: the totals card with its filters, the entries the
// filters keep, and the add button.
Item {
    id: page
    objectName: "accountPage"
    property string accountId
    property int initialTab: 0

    readonly property alias model: pageModel
    readonly property var colors: theme.colors

    AccountTheme {
        id: theme
        accountId: page.accountId
    }
    AccountPageModel {
        id: pageModel
        objectName: "accountPageModel"
        accountId: page.accountId
        colors: theme.colors
    }

    Rectangle {
        anchors.fill: parent
        color: page.colors.background
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 12
        spacing: 12

        GlassCard {
            id: totalsCard
            objectName: "totalsCard"
            colors: page.colors
            Layout.fillWidth: true
            Layout.preferredHeight: implicitHeight
            padding: 16

            // Switching between monthly and all-time totals fades the card's
            // new content in over 300 ms.
            readonly property bool allTime: pageModel.allTime
            onAllTimeChanged: totalsSwitch.restart()
            NumberAnimation {
                id: totalsSwitch
                target: totalsCard.contentItem
                property: "opacity"
                from: 0
                to: 1
                duration: 300
                easing.type: Easing.InOutQuad
            }

            ColumnLayout {
                spacing: 12

                Text {
                    objectName: "totalsTitle"
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                    text: pageModel.totalsTitle
                    textFormat: Text.PlainText
                    horizontalAlignment: Text.AlignHCenter
                    color: page.colors.onSurface
                    font.pixelSize: pageModel.allTime ? 20 : 18
                    font.weight: Font.Bold
                    Layout.fillWidth: true
                    Behavior on font.pixelSize { NumberAnimation { duration: 200 } }
                }

                RowLayout {
                    spacing: 8
                    Layout.fillWidth: true
                    SummaryChip {
                        objectName: "incomeChip"
                        label: "Income"
                        icon: "south_west"
                        color: "#0ADD08"
                        amount: pageModel.totalIncome
                        amountText: pageModel.incomeText
                        currency: pageModel.currency
                        Layout.fillWidth: true
                        Layout.preferredWidth: 1
                    }
                    SummaryChip {
                        objectName: "spendChip"
                        label: "Spend"
                        icon: "north_east"
                        color: "#F44336"
                        amount: pageModel.totalSpend
                        amountText: pageModel.spendText
                        currency: pageModel.currency
                        Layout.fillWidth: true
                        Layout.preferredWidth: 1
                    }
                    SummaryChip {
                        objectName: "savingsChip"
                        label: "Savings"
                        icon: "savings"
                        color: "#2196F3"
                        amount: pageModel.totalSavings
                        amountText: pageModel.savingsText
                        currency: pageModel.currency
                        Layout.fillWidth: true
                        Layout.preferredWidth: 1
                    }
                }

                RowLayout {
                    spacing: 8
                    Layout.fillWidth: true
                    FilterDropdown {
                        objectName: "yearFilter"
                        visible: !pageModel.allTime
                        colors: page.colors
                        accessibleName: "Year"
                        choices: pageModel.yearChoices
                        onPicked: (value) => pageModel.selectedYear = value
                        Layout.fillWidth: true
                        Layout.preferredWidth: 1
                    }
                    FilterDropdown {
                        objectName: "monthFilter"
                        visible: !pageModel.allTime
                        colors: page.colors
                        accessibleName: "Month"
                        choices: pageModel.monthChoices
                        onPicked: (value) => pageModel.selectedMonth = value
                        Layout.fillWidth: true
                        Layout.preferredWidth: 1
                    }
                    FilterDropdown {
                        objectName: "categoryFilter"
                        colors: page.colors
                        accessibleName: "Category"
                        choices: pageModel.categoryChoices
                        onPicked: (value) => pageModel.selectedCategory = value
                        Layout.fillWidth: true
                        Layout.preferredWidth: 1
                    }
                }

                RowLayout {
                    spacing: 8
                    Layout.fillWidth: true
                    TonalButton {
                        objectName: "modeButton"
                        colors: page.colors
                        text: pageModel.modeText
                        onClicked: pageModel.toggleAllTime()
                        Layout.fillWidth: true
                        Layout.preferredWidth: 1
                    }
                    TonalButton {
                        objectName: "recurringButton"
                        colors: page.colors
                        text: "Recurring"
                        iconName: "repeat"
                        onClicked: pageModel.openRecurringLog()
                        Layout.fillWidth: true
                        Layout.preferredWidth: 1
                    }
                }
            }
        }

        GlassCard {
            objectName: "entryLogCard"
            colors: page.colors
            Layout.fillWidth: true
            Layout.fillHeight: true

            Item {
                height: parent ? parent.height : 0

                Text {
                    objectName: "noTransactions"
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    visible: pageModel.entries.count === 0
                    anchors.centerIn: parent
                    text: "No transactions yet."
                    textFormat: Text.PlainText
                    color: page.colors.onSurfaceVariant
                    font.pixelSize: 16
                }

                Text {
                    id: logHeading
                    objectName: "transactionLogsHeading"
                    visible: pageModel.entries.count > 0
                    anchors.top: parent.top
                    anchors.topMargin: 16
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: "Transaction Logs"
                    textFormat: Text.PlainText
                    color: page.colors.onSurface
                    font.pixelSize: 18
                    font.weight: Font.Bold
                }

                ListView {
                    id: entryList
                    objectName: "entryList"
                    visible: pageModel.entries.count > 0
                    anchors.top: logHeading.bottom
                    anchors.topMargin: 8
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.bottom: parent.bottom
                    anchors.margins: 8
                    clip: true
                    spacing: 6
                    model: pageModel.entries
                    reuseItems: true
                    // Only the rows in view are made; the first frame waits for no others.
                    cacheBuffer: 0
                    boundsBehavior: Flickable.StopAtBounds
                    // Room under the last row, so it scrolls clear of the add button.
                    bottomMargin: Math.max(0, mapToItem(page, 0, height).y - addButton.y + 8)
                    // One stop for Tab; the arrows move through the rows and
                    // Enter or Space opens the current one.
                    activeFocusOnTab: true
                    keyNavigationEnabled: true
                    Accessible.role: Accessible.List
                    Accessible.name: "Transaction Logs"
                    Keys.onReturnPressed: if (currentIndex >= 0) pageModel.tapEntry(currentIndex)
                    Keys.onEnterPressed: if (currentIndex >= 0) pageModel.tapEntry(currentIndex)
                    Keys.onSpacePressed: if (currentIndex >= 0) pageModel.tapEntry(currentIndex)
                    // While the keys are elsewhere the current row stays the
                    // top one: rows that come in above it (a new entry, the
                    // rows of another filter) would carry it down the list.
                    Connections {
                        target: entryList.model
                        function onRowsInserted() {
                            if (!entryList.activeFocus)
                                Qt.callLater(() => { if (!entryList.activeFocus) entryList.currentIndex = 0 })
                        }
                    }
                    // The keys come in on the row at the top of the view,
                    // unless the current row is in view.
                    onActiveFocusChanged: {
                        if (!activeFocus)
                            return
                        const item = currentItem
                        if (item && item.y >= contentY && item.y + item.height <= contentY + height)
                            return
                        for (let y = contentY; y <= contentY + spacing + 1; ++y) {
                            const top = indexAt(width / 2, y)
                            if (top >= 0) {
                                currentIndex = top
                                return
                            }
                        }
                    }
                    delegate: TransactionCard {
                        required property var model
                        required property int index
                        width: ListView.view.width
                        colors: page.colors
                        title: model.title
                        note: model.note
                        dateText: model.dateText
                        amountText: model.amountText
                        color: model.color
                        icon: model.icon
                        recurring: model.recurring
                        recurrenceText: model.recurrenceText
                        Accessible.role: Accessible.Button
                        Accessible.name: model.title
                        Accessible.onPressAction: pageModel.tapEntry(index)
                        // A row put aside for reuse (its entry deleted or
                        // filtered out) leaves the screen and the reader's tree.
                        ListView.onPooled: visible = false
                        ListView.onReused: visible = true
                        TapHandler { onTapped: pageModel.tapEntry(index) }
                        Rectangle {
                            objectName: "focusMark"
                            anchors.fill: parent
                            radius: 8
                            color: Qt.alpha(page.colors.onSurface, 0.08)
                            border.width: 2
                            border.color: page.colors.primary
                            visible: entryList.activeFocus && entryList.currentIndex === index
                        }
                    }
                }
            }
        }
    }

    // The small add button.
    SmallFab {
        id: addButton
        objectName: "addTransactionButton"
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 16
        colors: page.colors
        iconName: "add"
        tip: "Add Transaction"
        tipBounds: page
        onClicked: pageModel.addEntry()
    }
}
