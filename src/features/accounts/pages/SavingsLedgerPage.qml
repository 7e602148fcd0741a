import QtQuick

// Placeholder until the page is built.
Item {
    objectName: "placeholderSavingsLedgerPage"
    property string accountId
    property int initialTab: 0
}
