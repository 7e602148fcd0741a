import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material

// The root view: every screen is laid out on the 450 x 975 canvas, which is
// stretched (not fitted) to the window.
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

    function navigatorPush(page, properties) {
        return !!stack.push(page, properties)
    }
    function navigatorPop() {
        return stack.depth > 1 && !!stack.pop()
    }
    function navigatorReplaceAll(page, properties) {
        return !!stack.replace(null, page, properties)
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
            initialItem: coinvale.homePage.toString()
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

    Component.onCompleted: navigatorKey.attach(root)
}
