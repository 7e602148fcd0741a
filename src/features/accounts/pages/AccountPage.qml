import QtQuick

// Placeholder until the page is built.
Item {
    objectName: "placeholderAccountPage"
    property string accountId
    property int initialTab: 0
}
