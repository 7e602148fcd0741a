import QtQuick

// Placeholder until the page is built.
Item {
    objectName: "placeholderAnalyticsPage"
    property string accountId
    property int initialTab: 0
}
