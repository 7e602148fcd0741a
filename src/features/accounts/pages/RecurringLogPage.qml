import QtQuick

// Placeholder until the page is built.
Item {
    objectName: "placeholderRecurringLogPage"
    property string accountId
    property int initialTab: 0
}
