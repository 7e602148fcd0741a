import QtQuick
import QtQuick.Controls

// The home: the list of accounts.
Page {
    objectName: "homePage"
}
