import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Coinvale

// The shared widgets side by side, in one account's theme.
Rectangle {
    id: page
    property string accountId
    property var entries
    property string currency: "USD"
    property string typed: "us"
    color: theme.colors.background

    AccountTheme {
        id: theme
        accountId: page.accountId
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 16
        spacing: 12

        GlassCard {
            colors: theme.colors
            padding: 16
            Layout.fillWidth: true
            RowLayout {
                spacing: 8
                SummaryChip { label: "Income"; icon: "south_west"; color: "#0ADD08"; amountText: "$3,200"; Layout.fillWidth: true }
                SummaryChip { label: "Spend"; icon: "north_east"; color: "#F44336"; amountText: "$1.5M"; Layout.fillWidth: true }
                SummaryChip { label: "Savings"; icon: "savings"; color: "#2196F3"; amountText: "$500"; Layout.fillWidth: true }
                SummaryChip { label: "Net"; icon: "account_balance_wallet"; color: "#FFC107"; amountText: "$-1,496,884.5"; Layout.fillWidth: true }
            }
        }
        GlassCard {
            colors: theme.colors
            Layout.fillWidth: true
            ListView {
                implicitHeight: 420
                interactive: false
                model: page.entries
                delegate: TransactionCard {
                    required property var model
                    width: ListView.view.width
                    colors: theme.colors
                    title: model.title
                    note: model.note
                    dateText: model.dateText
                    amountText: model.amountText
                    color: model.color
                    icon: model.icon
                    recurring: model.recurring
                    recurrenceText: model.recurrenceText
                }
            }
        }
        SearchableCurrencyDropdown {
            id: currencyPicker
            colors: theme.colors
            selectedCurrency: page.currency
            Layout.fillWidth: true
        }
        Item { Layout.fillHeight: true }
    }

    // Typed once the page is in the window and can take the focus.
    Timer {
        interval: 200
        running: true
        onTriggered: currencyPicker.typeText(page.typed)
    }
}
