import QtQuick
import QtQuick.Layouts
import Coinvale.Kit
import Coinvale.Accounts

// The frame of a text field of the savings dialogs in the account's scheme:
// filled, outlined (2 px in the primary colour while focused), its label
// above the text and an optional prefix. The editor is its one child.
Rectangle {
    id: field
    property var colors
    property string label
    property string prefix
    property bool focused: false
    default property alias editor: slot.data

    implicitHeight: column.implicitHeight + 16
    radius: 4
    color: colors ? colors.surfaceContainerHighest : "#F0F0F0"
    border.width: focused ? 2 : 1
    border.color: focused ? (colors ? colors.primary : "#6200EE")
                          : (colors ? Qt.alpha(colors.onSurface, 31 / 255) : "#1F000000")

    ColumnLayout {
        id: column
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.topMargin: 8
        anchors.leftMargin: 12
        anchors.rightMargin: 12
        spacing: 2
        Text {
            text: field.label
            textFormat: Text.PlainText
            font.pixelSize: 12
            color: field.focused ? (field.colors ? field.colors.primary : "#6200EE")
                                 : (field.colors ? Qt.alpha(field.colors.onSurface, 200 / 255) : "#C8000000")
        }
        RowLayout {
            spacing: 0
            Layout.fillWidth: true
            Text {
                visible: field.prefix.length > 0
                text: field.prefix
                textFormat: Text.PlainText
                font.pixelSize: 16
                color: field.colors ? field.colors.onSurface : "black"
                Layout.alignment: Qt.AlignTop
                Layout.topMargin: 2
            }
            Item {
                id: slot
                Layout.fillWidth: true
                implicitHeight: children.length > 0 ? children[0].implicitHeight : 0
                onChildrenChanged: if (children.length > 0) children[0].width = Qt.binding(() => slot.width)
            }
        }
    }
}
