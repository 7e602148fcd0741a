import QtQuick
import QtQuick.Controls
import Coinvale

// Shows the message area's current message at the bottom of the canvas.
Item {
    id: host
    property var messages

    Rectangle {
        id: bar
        objectName: "snackBar"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 12
        height: label.implicitHeight + 28
        radius: 4
        color: "#323232"
        opacity: host.messages && host.messages.showing ? 1 : 0
        visible: opacity > 0
        // Read out as it appears.
        Accessible.role: Accessible.AlertMessage
        Accessible.name: label.text
        Behavior on opacity { NumberAnimation { duration: 150 } }

        Text {
            id: label
            objectName: "snackBarText"
            anchors.verticalCenter: parent.verticalCenter
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.margins: 16
            text: host.messages ? host.messages.current : ""
            textFormat: Text.PlainText
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            wrapMode: Text.Wrap
            color: "white"
            font.pixelSize: 14
        }

        MouseArea {
            anchors.fill: parent
            onClicked: host.messages.dismiss()
        }
    }
}
