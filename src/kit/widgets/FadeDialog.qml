import QtQuick
import QtQuick.Controls
import Coinvale.Kit

// The modal base of the app's dialogs: a black barrier at 54 % and the
// content, fading in and out over 250 ms. close(result) ends it; the dialog
// host completes its request with the result (undefined when dismissed).
// A focus scope: the field a dialog focuses while it is made keeps that
// focus when the host places it on the window.
FocusScope {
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

    // Keys stay in the dialog; Escape dismisses like a tap outside (what is
    // open inside it, such as a drop-down list, takes Escape first).
    focus: true
    Keys.onEscapePressed: if (barrierDismissible) close(undefined)
}
