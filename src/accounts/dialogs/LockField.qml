import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Coinvale.Kit
import Coinvale.Accounts

// A filled, outlined field of the lock dialogs: its label above, its error
// below; hidden text shows as "•".
ColumnLayout {
    id: root
    property var colors
    property string label
    property string error
    property bool hidden: true
    property alias text: field.text
    property alias field: field
    property alias maximumLength: field.maximumLength
    property alias validator: field.validator
    property alias inputMethodHints: field.inputMethodHints

    readonly property bool dark: colors ? colors.dark : false
    readonly property color textColor: dark ? colors.onSurface : "#DE000000"
    readonly property color primary: colors ? colors.primary : "#6200EE"
    readonly property color errorColor: colors ? colors.error : "#B00020"

    function clear() { field.clear() }
    // Enter in the field (each dialog decides what it does).
    signal accepted()

    spacing: 4
    Layout.fillWidth: true

    Text {
        objectName: "fieldLabel"
        text: root.label
        textFormat: Text.PlainText
        font.pixelSize: 12
        color: root.error.length > 0 ? root.errorColor
             : field.activeFocus ? root.primary
             : (root.colors ? root.colors.onSurfaceVariant : "#99000000")
        Layout.fillWidth: true
    }
    TextField {
        id: field
        objectName: "field"
        Layout.fillWidth: true
        onAccepted: root.accepted()
        Accessible.name: root.label
        readonly property string readerName: root.label
        Accessible.description: root.error
        echoMode: root.hidden ? TextInput.Password : TextInput.Normal
        passwordCharacter: "•"
        color: root.textColor
        selectionColor: root.primary
        font.pixelSize: 16
        leftPadding: 12
        rightPadding: 12
        topPadding: 12
        bottomPadding: 12
        background: Rectangle {
            implicitHeight: 48
            radius: 4
            color: root.colors ? Qt.rgba(root.colors.surfaceVariant.r, root.colors.surfaceVariant.g,
                                         root.colors.surfaceVariant.b, 0.6)
                               : "#F2F2F2"
            border.width: field.activeFocus ? 2 : 1
            border.color: root.error.length > 0 ? root.errorColor
                        : field.activeFocus ? root.primary
                        : (root.colors ? root.colors.outline : "#8A000000")
        }
    }
    Text {
        objectName: "fieldError"
        visible: root.error.length > 0
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        text: root.error
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: 12
        color: root.errorColor
        Layout.fillWidth: true
    }
}
