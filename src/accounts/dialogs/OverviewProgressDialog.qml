import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Coinvale.Kit
import Coinvale.Accounts

// A spinner while long work runs; the flow closes it through closer. With a
// label it says what runs, and with cancellable it offers Cancel, which
// closes it with "cancel".
FadeDialog {
    id: dialog
    objectName: "overviewProgressDialog"
    barrierDismissible: false
    property QtObject closer: null
    property var colors
    property string label
    property bool cancellable: false

    // Escape is Cancel where there is one; the plain spinner ignores it.
    Keys.onEscapePressed: if (dialog.cancellable && dialog.label.length > 0) dialog.close("cancel")

    Connections {
        target: dialog.closer
        function onCloseRequested() { dialog.close(undefined) }
    }

    BusyIndicator {
        objectName: "progressSpinner"
        anchors.centerIn: parent
        visible: dialog.label.length === 0
        running: visible
        // It stands on the dimmed orange page, not on a card: a light ring.
        Material.accent: dialog.colors ? (dialog.colors.dark ? dialog.colors.primary : dialog.colors.surface) : "#6200EE"
        Accessible.name: "Deleting everything"
    }

    AlertDialogFrame {
        visible: dialog.label.length > 0
        colors: dialog.colors

        RowLayout {
            spacing: 20
            Layout.fillWidth: true
            BusyIndicator {
                objectName: "workSpinner"
                running: dialog.label.length > 0
                Material.accent: dialog.colors ? dialog.colors.primary : "#6200EE"
                Accessible.name: dialog.label
            }
            Text {
                objectName: "workLabel"
                text: dialog.label
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: dialog.colors && dialog.colors.dark ? dialog.colors.onSurface : "#99000000"
                font.pixelSize: 16
                Layout.fillWidth: true
            }
        }

        buttons: [
            KitButton {
                objectName: "cancelButton"
                visible: dialog.cancellable
                text: "Cancel"
                textColor: dialog.colors ? dialog.colors.primary : "#6200EE"
                onClicked: dialog.close("cancel")
            }
        ]
    }
}
