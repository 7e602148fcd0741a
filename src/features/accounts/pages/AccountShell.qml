import QtQuick

// Placeholder until the page is built.
Item {
    objectName: "placeholderAccountShell"
    property string accountId
    property int initialTab: 0
}
