import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Coinvale.Kit

// The sponsored page, full screen: the site in a web view under an app bar,
// a loading layer until it has loaded, an error view when it cannot, and a
// round close button in the top right corner.
Page {
    id: page
    objectName: "adsWebViewPage"

    property url url

    readonly property var scheme: coinvale.theme

    AdsWebViewController {
        id: controller
        url: page.url
    }
    property alias controller: controller

    // Escape closes the page like its close buttons.
    Keys.onEscapePressed: controller.close()

    header: ToolBar {
        objectName: "adsAppBar"
        background: Rectangle { color: page.scheme.primaryContainer }
        RowLayout {
            anchors.fill: parent
            Label {
                objectName: "adsTitle"
                text: "Sponsored"
                textFormat: Text.PlainText
                color: page.scheme.onPrimaryContainer
                font.pixelSize: 20
                Layout.leftMargin: 16
                Layout.fillWidth: true
            }
            IconButton {
                objectName: "adsAppBarClose"
                markColor: page.scheme.onPrimaryContainer
                text: "\u2715"
                Accessible.name: "Close"
                Accessible.onPressAction: clicked()
                ToolTip.text: "Close"
                ToolTip.visible: hovered
                onClicked: controller.close()
            }
        }
    }

    Item {
        anchors.fill: parent

        Loader {
            id: webView
            objectName: "adsWebViewLoader"
            anchors.fill: parent
            active: controller.webViewAvailable && !controller.hasError
            source: active ? "AdsWebView.qml" : ""
            onLoaded: item.controller = controller
            onStatusChanged: if (status === Loader.Error) controller.loadFailed()
        }

        ColumnLayout {
            objectName: "adsErrorView"
            anchors.centerIn: parent
            visible: controller.hasError
            spacing: 16
            Label {
                text: "\u26A0"
                color: "grey"
                font.pixelSize: 64
                Layout.alignment: Qt.AlignHCenter
            }
            Label {
                objectName: "adsErrorText"
                text: "Failed to load content"
                textFormat: Text.PlainText
                color: "grey"
                font.pixelSize: 18
                Layout.alignment: Qt.AlignHCenter
            }
            Button {
                objectName: "adsErrorClose"
                text: "Close"
                Layout.alignment: Qt.AlignHCenter
                onClicked: controller.close()
            }
        }

        Rectangle {
            objectName: "adsLoadingLayer"
            anchors.fill: parent
            color: "white"
            visible: controller.isLoading
            Column {
                anchors.centerIn: parent
                spacing: 16
                BusyIndicator {
                    running: controller.isLoading
                    anchors.horizontalCenter: parent.horizontalCenter
                }
                Label {
                    text: "Loading..."
                    textFormat: Text.PlainText
                    anchors.horizontalCenter: parent.horizontalCenter
                }
            }
        }

        RoundButton {
            objectName: "adsRoundClose"
            anchors.top: parent.top
            anchors.right: parent.right
            anchors.topMargin: 16
            anchors.rightMargin: 16
            width: 56
            height: 56
            radius: 28
            text: "\u2715"
            font.pixelSize: 28
            Material.background: page.scheme.errorContainer
            Material.foreground: page.scheme.onErrorContainer
            Material.elevation: 4
            Accessible.name: "Close"
            Accessible.onPressAction: clicked()
            ToolTip.text: "Close"
            ToolTip.visible: hovered
            onClicked: controller.close()
        }
    }
}
