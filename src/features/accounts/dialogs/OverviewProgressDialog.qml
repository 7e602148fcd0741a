import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Coinvale.Kit
import Coinvale.Accounts

// A spinner while everything is deleted; the flow closes it through closer.
FadeDialog {
    id: dialog
    objectName: "overviewProgressDialog"
    barrierDismissible: false
    property QtObject closer: null
    property var colors

    Connections {
        target: dialog.closer
        function onCloseRequested() { dialog.close(undefined) }
    }

    BusyIndicator {
        objectName: "progressSpinner"
        anchors.centerIn: parent
        running: true
        Material.accent: dialog.colors ? dialog.colors.primary : Material.accent
        Accessible.name: "Deleting everything"
    }
}
