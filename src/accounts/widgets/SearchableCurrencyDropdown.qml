import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Coinvale.Kit
import Coinvale.Accounts

// The type-ahead currency field: typing part of a code or a name opens the
// matching currencies under the field; a tap or Enter picks one. The owner
// keeps the chosen code: it hears of each pick through picked(code) and
// passes the code back as selectedCurrency. The field starts empty, so the
// owner's form asks for a pick ("Please select a currency").
Item {
    id: picker
    property var colors
    property string selectedCurrency
    readonly property alias text: field.text
    readonly property bool listOpen: listBox.visible
    property string error

    signal picked(string code)
    // Enter in the field while no list is open: the form's own submit.
    signal submitted()

    // Types text as the user would (screenshots, tests).
    function typeText(value) {
        field.forceActiveFocus()
        field.insert(field.cursorPosition, value)
        internal.kept = field.text
        internal.suppressed = false
    }

    function focusField() { field.forceActiveFocus(Qt.TabFocusReason) }

    // The form check: the error text, or "" when the field passes.
    function validate() {
        if (!options.hasCurrencies)
            error = "No currencies available"
        else
            error = field.text.length === 0 ? "Please select a currency" : ""
        return error
    }

    function pick(code) {
        if (code.length === 0)
            return
        const label = options.labelFor(code)
        field.text = label
        internal.kept = label
        options.selectedCode = code
        internal.highlighted = 0
        internal.suppressed = true
        picker.picked(code)
    }

    implicitWidth: 300
    implicitHeight: fieldColumn.implicitHeight

    QtObject {
        id: internal
        property string kept
        property int highlighted: 0
        // After a pick the list stays shut until the text is edited.
        property bool suppressed: false
    }

    onSelectedCurrencyChanged: {
        options.selectedCode = selectedCurrency
        internal.kept = options.labelFor(selectedCurrency)
    }
    Component.onCompleted: options.selectedCode = selectedCurrency

    CurrencyOptionsModel {
        id: options
        query: field.text
    }

    ColumnLayout {
        id: fieldColumn
        anchors.left: parent.left
        anchors.right: parent.right
        spacing: 4

        LabeledTextField {
            id: field
            objectName: "currencyField"
            Layout.fillWidth: true
            enabled: options.hasCurrencies
            colors: picker.colors
            label: "Currency"
            cornerRadius: 8
            hasError: picker.error.length > 0 || !options.hasCurrencies
            // A picked label too long for the field is shown cut at its end
            // (below) rather than scrolled to its end.
            readonly property bool showsElided: length > 0 && (internal.suppressed || !activeFocus)
            color: showsElided ? "transparent" : onSurface
            Material.foreground: onSurface
            rightPadding: 36
            onTextEdited: {
                internal.kept = text
                internal.suppressed = false
                internal.highlighted = 0
            }
            // Down opens a list that Escape or a pick closed; then it moves.
            Keys.onDownPressed: {
                if (!listBox.visible && internal.suppressed && options.count > 0)
                    internal.suppressed = false
                else
                    internal.highlighted = Math.min(internal.highlighted + 1, options.count - 1)
            }
            Keys.onUpPressed: internal.highlighted = Math.max(internal.highlighted - 1, 0)
            Keys.onPressed: (event) => {
                // Page Up/Down move a list's height.
                if (!listBox.visible || (event.key !== Qt.Key_PageUp && event.key !== Qt.Key_PageDown))
                    return
                const step = Math.max(1, Math.floor(listBox.height / 44)) * (event.key === Qt.Key_PageDown ? 1 : -1)
                internal.highlighted = Math.max(0, Math.min(internal.highlighted + step, options.count - 1))
                event.accepted = true
            }
            // An open list takes Escape: it closes, the dialog stays.
            Keys.onEscapePressed: (event) => {
                if (listBox.visible)
                    internal.suppressed = true
                else
                    event.accepted = false
            }
            onAccepted: {
                if (listBox.visible)
                    picker.pick(options.codeAt(internal.highlighted))
                else
                    picker.submitted()
            }

            Text {
                objectName: "currencyFieldText"
                visible: field.showsElided
                x: field.leftPadding
                y: field.topPadding
                width: field.width - field.leftPadding - field.rightPadding
                height: field.height - field.topPadding - field.bottomPadding
                verticalAlignment: Text.AlignVCenter
                text: field.text
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font: field.font
                color: field.onSurface
            }
            MaterialIcon {
                anchors.right: parent.right
                anchors.rightMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                name: "arrow_drop_down"
                color: picker.colors ? picker.colors.onSurfaceVariant : Material.hintTextColor
            }
        }
        Text {
            objectName: "currencyError"
            visible: text.length > 0
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            text: options.hasCurrencies ? picker.error : "No currencies available"
            textFormat: Text.PlainText
            color: picker.colors ? picker.colors.error : Material.color(Material.Red)
            font.pixelSize: 12
            Layout.leftMargin: 12
        }
    }

    // The options, drawn in the canvas's popup layer above dialogs, under
    // the field. They never take the focus from the field.
    GlassCard {
        id: listBox
        objectName: "currencyOptions"
        parent: AppServices.popupLayer
        colors: picker.colors
        borderRadius: 12
        elevation: 1
        fullWidth: false
        visible: field.activeFocus && !internal.suppressed && options.count > 0 && picker.visible
        width: field.width > 0 ? field.width : 200
        height: Math.min(list.contentHeight, 250)
        onVisibleChanged: if (visible) place()
        function place() {
            const p = field.mapToItem(parent, 0, field.height > 0 ? field.height : 48)
            x = p.x
            y = p.y + 6
        }

        ListView {
            id: list
            clip: true
            width: listBox.width
            height: listBox.height
            model: options
            focus: false
            currentIndex: internal.highlighted
            onCurrentIndexChanged: positionViewAtIndex(currentIndex, ListView.Contain)
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {}
            delegate: Rectangle {
                required property int index
                required property string code
                required property string label
                required property string badge
                required property string symbol
                required property bool selected
                width: list.width
                height: 44
                // The keyboard's highlight: an on-surface state layer with a
                // primary edge, visible in light and dark schemes alike.
                color: index === internal.highlighted
                       ? (picker.colors ? Qt.alpha(picker.colors.onSurface, 0.12) : Qt.rgba(0, 0, 0, 0.12))
                       : "transparent"
                Rectangle {
                    objectName: "highlightMark"
                    visible: index === internal.highlighted
                    width: 3
                    height: parent.height
                    color: picker.colors ? picker.colors.primary : Material.accentColor
                }
                Accessible.role: Accessible.ListItem
                Accessible.name: label
                Accessible.onPressAction: picker.pick(code)
                RowLayout {
                    anchors.fill: parent
                    anchors.leftMargin: 12
                    anchors.rightMargin: 12
                    spacing: 12
                    Rectangle {
                        Layout.preferredWidth: 24
                        Layout.preferredHeight: 24
                        radius: 12
                        color: selected ? (picker.colors ? picker.colors.primary : Material.accentColor)
                                        : (picker.colors ? picker.colors.surfaceContainerHighest : Qt.rgba(0, 0, 0, 0.12))
                        Text {
                            anchors.centerIn: parent
                            text: badge
                            textFormat: Text.PlainText
                            font.bold: true
                            font.pixelSize: 10
                            color: selected ? (picker.colors ? picker.colors.onPrimary : "white")
                                            : (picker.colors ? picker.colors.onSurface : "black")
                        }
                    }
                    // A long name is cut; the symbol after it always shows.
                    Item {
                        Layout.fillWidth: true
                        Layout.fillHeight: true
                        Text {
                            id: optionName
                            objectName: "optionName"
                            anchors.verticalCenter: parent.verticalCenter
                            width: Math.min(implicitWidth, parent.width - (optionSymbol.visible ? optionSymbol.implicitWidth + 4 : 0))
                            text: symbol.length > 0 ? label.slice(0, label.length - symbol.length - 3) : label
                            textFormat: Text.PlainText
                            font.pixelSize: 14
                            elide: Text.ElideRight
                            color: picker.colors ? picker.colors.onSurface : "black"
                        }
                        Text {
                            id: optionSymbol
                            objectName: "optionSymbol"
                            anchors.verticalCenter: parent.verticalCenter
                            x: optionName.width + 4
                            visible: symbol.length > 0
                            text: "(" + symbol + ")"
                            textFormat: Text.PlainText
                            font.pixelSize: 14
                            color: picker.colors ? picker.colors.onSurface : "black"
                        }
                    }
                }
                MouseArea {
                    anchors.fill: parent
                    onClicked: picker.pick(code)
                }
            }
        }
    }
}
