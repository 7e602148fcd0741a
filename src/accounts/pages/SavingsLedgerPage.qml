import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Coinvale.Kit
import Coinvale.Accounts

// The savings ledger: deposits, withdrawals and the balance, the log of
// savings entries newest first, and a button to withdraw.
Item {
    id: page
    objectName: "savingsLedgerPage"
    property string accountId

    AccountTheme {
        id: theme
        accountId: page.accountId
    }
    readonly property var colors: theme.colors

    SavingsLedgerViewModel {
        id: savings
        accountId: page.accountId
        colors: theme.colors
    }
    property alias model: savings

    Rectangle {
        anchors.fill: parent
        color: page.colors.background
    }

    component SummaryItem: ColumnLayout {
        id: item
        property color tint
        property string icon
        property string caption
        property string amount
        property bool fullWidth: false
        spacing: 4
        Accessible.role: Accessible.StaticText
        Accessible.name: caption + " " + amount
        MaterialIcon {
            name: item.icon
            size: item.fullWidth ? 20 : 18
            color: item.tint
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 12
        }
        Text {
            text: item.caption
            textFormat: Text.PlainText
            font.pixelSize: 14
            font.weight: Font.DemiBold
            color: item.tint
            elide: Text.ElideRight
            maximumLineCount: 1
            horizontalAlignment: Text.AlignHCenter
            Layout.fillWidth: true
            Layout.leftMargin: 12
            Layout.rightMargin: 12
        }
        Text {
            text: item.amount
            textFormat: Text.PlainText
            font.pixelSize: 14
            font.bold: true
            color: item.tint
            elide: Text.ElideRight
            maximumLineCount: 1
            horizontalAlignment: Text.AlignHCenter
            Layout.fillWidth: true
            Layout.leftMargin: 12
            Layout.rightMargin: 12
            Layout.bottomMargin: 12
        }
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.topMargin: 8
        anchors.bottomMargin: 8
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        spacing: 5

        GlassCard {
            objectName: "summaryCard"
            colors: page.colors
            padding: 16
            Layout.fillWidth: true
            Layout.preferredHeight: implicitHeight

            ColumnLayout {
                spacing: 8
                Text {
                    text: "Savings Summary"
                    textFormat: Text.PlainText
                    horizontalAlignment: Text.AlignHCenter
                    font.pixelSize: 18
                    font.weight: Font.DemiBold
                    color: page.colors.onSurface
                    Layout.fillWidth: true
                }
                RowLayout {
                    spacing: 8
                    Layout.fillWidth: true
                    SummaryItem {
                        objectName: "depositsItem"
                        tint: "#0ADD08"
                        icon: "south_west"
                        caption: "Deposits"
                        amount: savings.depositsText
                        Layout.fillWidth: true
                        Layout.preferredWidth: 1
                    }
                    SummaryItem {
                        objectName: "withdrawalsItem"
                        tint: "#F44336"
                        icon: "north_east"
                        caption: "Withdrawals"
                        amount: savings.withdrawalsText
                        Layout.fillWidth: true
                        Layout.preferredWidth: 1
                    }
                }
                SummaryItem {
                    objectName: "totalSavingsItem"
                    tint: "#2196F3"
                    icon: "savings"
                    caption: "Total Savings"
                    amount: savings.totalSavingsText
                    fullWidth: true
                    Layout.fillWidth: true
                }
            }
        }

        GlassCard {
            objectName: "logCard"
            colors: page.colors
            Layout.fillWidth: true
            Layout.fillHeight: true

            Item {
                // The card sets its content's width; the log takes its height too.
                height: parent ? parent.height : 0
                Text {
                    objectName: "noTransactionsText"
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    anchors.centerIn: parent
                    visible: savings.log.count === 0
                    text: "No transactions yet."
                    textFormat: Text.PlainText
                    font.pixelSize: 14
                    color: page.colors.onSurface
                }
                ColumnLayout {
                    anchors.fill: parent
                    anchors.margins: 16
                    visible: savings.log.count > 0
                    spacing: 12
                    Text {
                        text: "Transaction Logs"
                        textFormat: Text.PlainText
                        horizontalAlignment: Text.AlignHCenter
                        font.pixelSize: 18
                        font.weight: Font.DemiBold
                        color: page.colors.onSurface
                        Layout.fillWidth: true
                    }
                    ListView {
                        id: savingsLog
                        objectName: "savingsLog"
                        clip: true
                        // Room under the last row, so it scrolls clear of the withdraw button.
                        bottomMargin: Math.max(0, mapToItem(page, 0, height).y - withdrawButton.y + 8)
                        spacing: 6
                        model: savings.log
                        boundsBehavior: Flickable.StopAtBounds
                        // One stop for Tab; the arrows move through the rows and
                        // Enter or Space opens the current withdrawal.
                        activeFocusOnTab: true
                        keyNavigationEnabled: true
                        function openCurrent() {
                            if (currentItem && currentItem.model.withdrawal)
                                savings.openEntry(currentItem.model.entryId)
                        }
                        Keys.onReturnPressed: openCurrent()
                        Keys.onEnterPressed: openCurrent()
                        Keys.onSpacePressed: openCurrent()
                        Layout.fillWidth: true
                        Layout.fillHeight: true
                        // The kit's entry card, red for a withdrawal and green
                        // for a deposit; only withdrawals answer a tap.
                        delegate: TransactionCard {
                            id: card
                            required property var model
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
                            Accessible.role: model.withdrawal ? Accessible.Button : Accessible.ListItem
                            Accessible.onPressAction: if (card.model.withdrawal) savings.openEntry(card.model.entryId)
                            MouseArea {
                                anchors.fill: parent
                                enabled: card.model.withdrawal
                                onClicked: savings.openEntry(card.model.entryId)
                            }
                            Rectangle {
                                objectName: "focusMark"
                                anchors.fill: parent
                                radius: 8
                                color: Qt.alpha(page.colors.onSurface, 0.08)
                                border.width: 2
                                border.color: page.colors.primary
                                visible: savingsLog.activeFocus && card.ListView.isCurrentItem
                            }
                        }
                    }
                }
            }
        }
    }

    SmallFab {
        id: withdrawButton
        objectName: "withdrawButton"
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 16
        colors: page.colors
        iconName: "remove"
        tip: "Withdraw from Savings"
        tipBounds: page
        onClicked: savings.withdraw()
    }
}
