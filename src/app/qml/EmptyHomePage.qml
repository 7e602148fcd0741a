import QtQuick
import QtQuick.Controls

// The home until the account overview exists: an empty page on the canvas.
Page {
    objectName: "homePage"
}
