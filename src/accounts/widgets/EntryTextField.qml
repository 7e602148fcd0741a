import QtQuick
import QtQuick.Controls
import Coinvale.Kit
import Coinvale.Accounts

// A text field of the entry editor: filled with the scheme's highest
// surface container, outlined with radius 16 in a faint on-surface colour
// that turns into a primary outline of width 2 while focused, the label in a
// dimmed on-surface colour above the input, and an optional prefix.
TextField {
    id: field
    property var colors
    property string label
    property string prefix

    readonly property color onSurface: colors ? colors.onSurface : "black"

    color: onSurface
    selectionColor: colors ? colors.primary : "#6200EE"
    selectedTextColor: colors ? colors.onPrimary : "white"
    font.pixelSize: 16
    leftPadding: 16 + (prefix.length > 0 ? prefixText.implicitWidth : 0)
    rightPadding: 16
    topPadding: 28
    bottomPadding: 10
    Accessible.role: Accessible.EditableText
    Accessible.name: label

    background: Rectangle {
        implicitWidth: 200
        implicitHeight: 60
        radius: 16
        color: field.colors ? field.colors.surfaceContainerHighest : "#F5F5F5"
        border.width: field.activeFocus ? 2 : 1
        border.color: field.activeFocus ? (field.colors ? field.colors.primary : "#6200EE")
                                         : Qt.rgba(field.onSurface.r, field.onSurface.g, field.onSurface.b, 0.6)
    }
    Text {
        x: 16
        y: 8
        text: field.label
        textFormat: Text.PlainText
        color: Qt.rgba(field.onSurface.r, field.onSurface.g, field.onSurface.b, 0.74)
        font.pixelSize: 12
    }
    Text {
        id: prefixText
        x: 16
        y: field.topPadding
        height: field.height - field.topPadding - field.bottomPadding
        verticalAlignment: Text.AlignVCenter
        visible: field.prefix.length > 0
        text: field.prefix
        textFormat: Text.PlainText
        color: field.onSurface
        font: field.font
    }
}
