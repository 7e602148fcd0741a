import QtQuick
import QtQuick.Controls

// The modal base of the app's dialogs: a black barrier at 54 % and the
// content, fading in and out over 250 ms. close(result) ends it; the dialog
// host completes its request with the result (undefined when dismissed).
Item {
    id: dialog
    objectName: "fadeDialog"
    anchors.fill: parent

    property bool barrierDismissible: true
    property var result
    property bool closing: false
    default property alias content: contentArea.data

    signal finished(var result)

    function close(value) {
        if (closing)
            return
        closing = true
        result = value
        opacity = 0
        finished(value)
    }

    opacity: 0
    Component.onCompleted: opacity = 1
    Behavior on opacity { NumberAnimation { duration: 250; easing.type: Easing.OutCubic } }

    Rectangle {
        id: barrier
        objectName: "barrier"
        anchors.fill: parent
        color: Qt.rgba(0, 0, 0, 0.54)
        Accessible.role: Accessible.Button
        Accessible.name: "Dismiss"
        Accessible.onPressAction: if (dialog.barrierDismissible) dialog.close(undefined)
        MouseArea {
            anchors.fill: parent
            onClicked: if (dialog.barrierDismissible) dialog.close(undefined)
        }
    }

    Item {
        id: contentArea
        anchors.fill: parent
    }

    // Keys stay in the dialog; Escape dismisses like a tap outside.
    focus: true
    Keys.onEscapePressed: if (barrierDismissible) close(undefined)
}
