import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// Shown instead of the app when its local data cannot be opened.
Rectangle {
    id: root
    objectName: "startupFailureView"
    color: "white"

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 32
        spacing: 16

        Item { Layout.fillHeight: true }
        Label {
            objectName: "startupFailureTitle"
            Accessible.role: Accessible.Heading
            Accessible.name: text
            text: startupFailure.title
            textFormat: Text.PlainText
            font.pixelSize: 22
            font.bold: true
            wrapMode: Text.Wrap
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
        }
        Label {
            objectName: "startupFailureMessage"
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            text: startupFailure.message
            textFormat: Text.PlainText
            font.pixelSize: 16
            wrapMode: Text.Wrap
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
        }
        Button {
            objectName: "startupFailureClose"
            text: "Close"
            Layout.alignment: Qt.AlignHCenter
            onClicked: startupFailure.close()
        }
        Item { Layout.fillHeight: true }
    }
}
