import QtQuick
import QtQuick.Controls

// A spinner while everything is deleted; the flow closes it through closer.
FadeDialog {
    id: dialog
    objectName: "overviewProgressDialog"
    barrierDismissible: false
    property QtObject closer: null

    Connections {
        target: dialog.closer
        function onCloseRequested() { dialog.close(undefined) }
    }

    BusyIndicator {
        objectName: "progressSpinner"
        anchors.centerIn: parent
        running: true
        Accessible.name: "Deleting everything"
    }
}
