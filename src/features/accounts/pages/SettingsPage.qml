import QtQuick

// Placeholder until the page is built.
Item {
    objectName: "placeholderSettingsPage"
    property string accountId
    property int initialTab: 0
}
