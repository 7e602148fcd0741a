import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Coinvale

// The root view: every screen is laid out on the 450 x 975 canvas, which is
// stretched (not fitted) to the window. Dialogs, sheets, drop-down lists and
// messages are drawn in layers inside the canvas, so they scale with it.
Item {
    id: root

    readonly property real canvasWidth: 450
    readonly property real canvasHeight: 975
    property alias navigator: stack

    Material.theme: Material.Light
    Material.primary: coinvale.theme.primary
    Material.accent: coinvale.theme.primary
    Material.background: coinvale.theme.surface
    Material.foreground: coinvale.theme.onSurface

    // The global navigator key reaches the navigator through these.
    function navigatorPush(page, properties) {
        AppServices.navigator.pushUrl(page, properties || {})
        return true
    }
    function navigatorPop() {
        return AppServices.navigator.pop()
    }
    function navigatorReplaceAll(page, properties) {
        AppServices.navigator.replaceAllWithUrl(page, properties || {})
        return true
    }

    Rectangle {
        anchors.fill: parent
        color: coinvale.theme.surface
    }

    Item {
        id: canvas
        objectName: "canvas"
        width: root.canvasWidth
        height: root.canvasHeight
        transform: Scale {
            xScale: root.width / root.canvasWidth
            yScale: root.height / root.canvasHeight
        }

        StackView {
            id: stack
            objectName: "navigator"
            anchors.fill: parent
            font.pixelSize: 14
            initialItem: AppServices.navigator.homeUrl.toString()
            // The system back pops through the navigator.
            Keys.onBackPressed: (event) => { event.accepted = AppServices.navigator.pop() }
        }

        Connections {
            target: AppServices.navigator
            function onPushRequested(page, properties) { stack.push(page.toString(), properties) }
            function onPopRequested() { stack.pop() }
            function onReplaceAllRequested(page, properties) {
                stack.replace(null, page.toString(), properties)
            }
        }

        // Dialogs and sheets, above every page.
        Item {
            id: overlayLayer
            objectName: "overlayLayer"
            anchors.fill: parent
            z: 100
        }

        // Drop-down lists and tool tips, above dialogs.
        Item {
            id: popupLayer
            objectName: "popupLayer"
            anchors.fill: parent
            z: 200
        }

        // Messages, above everything.
        SnackBarHost {
            objectName: "snackBarHost"
            anchors.fill: parent
            z: 300
            messages: AppServices.messages
        }
    }

    // Keeps the logo in the image cache once it has been asked for.
    Loader {
        active: coinvale.logoRequested
        sourceComponent: Image {
            objectName: "logoCache"
            visible: false
            asynchronous: true
            cache: true
            source: coinvale.logoUrl
        }
    }

    Component.onCompleted: {
        AppServices.attachLayers(overlayLayer, popupLayer)
        navigatorKey.attach(root)
    }
}
