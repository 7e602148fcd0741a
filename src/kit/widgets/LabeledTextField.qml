import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Coinvale.Kit

// A filled, outlined text field whose label stays: it sits in the field
// while the field is empty and unfocused, and floats above the text once the
// field has focus or text, so a field that starts filled still shows what it
// is. The outline and the label turn primary while focused, error-coloured
// while the field has an error.
TextField {
    id: field
    property var colors
    property string label
    property bool hasError: false
    property real cornerRadius: 4
    readonly property bool floating: activeFocus || length > 0 || preeditText.length > 0
    readonly property color onSurface: colors ? colors.onSurface : Material.foreground
    readonly property color accent: colors ? colors.primary : Material.accentColor
    readonly property color errorColor: colors ? colors.error : Material.color(Material.Red)
    readonly property color labelColor: hasError ? errorColor
                                      : activeFocus ? accent
                                      : (colors ? colors.onSurfaceVariant : Material.hintTextColor)

    color: onSurface
    selectionColor: accent
    selectedTextColor: colors ? colors.onPrimary : Material.primaryHighlightedTextColor
    Material.accent: accent
    font.pixelSize: 16
    leftPadding: 12
    rightPadding: 12
    topPadding: 26
    bottomPadding: 8
    verticalAlignment: TextInput.AlignVCenter
    Accessible.name: label
    readonly property string readerName: label

    background: Rectangle {
        implicitWidth: 200
        implicitHeight: 56
        radius: field.cornerRadius
        color: field.colors ? field.colors.surfaceContainerHighest : Qt.rgba(0, 0, 0, 0.06)
        border.width: field.activeFocus ? 2 : 1
        border.color: field.hasError ? field.errorColor
                    : field.activeFocus ? field.accent
                    : (field.colors ? field.colors.outline : Material.hintTextColor)
    }

    Text {
        objectName: "fieldLabel"
        x: 12
        y: field.floating ? 6 : (field.height - height) / 2
        width: field.width - 12 - field.rightPadding
        text: field.label
        textFormat: Text.PlainText
        elide: Text.ElideRight
        color: field.labelColor
        font.pixelSize: field.floating ? 12 : 16
        Behavior on y { NumberAnimation { duration: 150; easing.type: Easing.OutCubic } }
    }
}
