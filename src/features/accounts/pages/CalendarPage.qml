import QtQuick

// Placeholder until the page is built.
Item {
    objectName: "placeholderCalendarPage"
    property string accountId
    property int initialTab: 0
}
