import QtQuick
import QtQuick.Controls
import Coinvale.Kit
import Coinvale.Accounts

// A drop-down selector without underline: the chosen text and an arrow; its
// menu (the choices in the order given, {value, text}) opens in the
// canvas's popup layer with the scheme's surface colour and a radius of 12.
Item {
    id: dropdown
    property var choices: []
    property var colors
    property string accessibleName
    readonly property string text: choices.length > 0 ? choices[0].text : ""
    signal picked(var value)

    implicitHeight: 44
    implicitWidth: label.implicitWidth + 32

    function open() {
        const layer = AppServices.popupLayer
        if (!layer)
            return
        const origin = dropdown.mapToItem(layer, 0, 0)
        const menu = menuComponent.createObject(layer, { originX: origin.x, originY: origin.y,
                                                         byKeyboard: openerPress.visualFocus })
        if (menu)
            menu.forceActiveFocus()
    }

    Text {
        id: label
        anchors.left: parent.left
        anchors.right: arrow.left
        anchors.verticalCenter: parent.verticalCenter
        text: dropdown.text
        textFormat: Text.PlainText
        elide: Text.ElideRight
        color: dropdown.colors ? dropdown.colors.onSurface : "black"
        font.pixelSize: 16
    }
    MaterialIcon {
        id: arrow
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        name: "arrow_drop_down"
        color: dropdown.colors ? dropdown.colors.onSurfaceVariant : "#757575"
    }
    PressArea {
        id: openerPress
        objectName: "dropdownOpener"
        anchors.fill: parent
        anchors.margins: -4
        radius: 8
        markColor: dropdown.colors ? dropdown.colors.onSurface : "black"
        // The box screen readers see is what takes the focus.
        readerRole: Accessible.ComboBox
        Accessible.name: dropdown.accessibleName + ": " + dropdown.text
        Accessible.onPressAction: dropdown.open()
        onClicked: dropdown.open()
    }

    Component {
        id: menuComponent
        FocusScope {
            id: menu
            objectName: "filterMenu"
            property real originX
            property real originY
            // Opened from the keyboard: the opener keeps its focus mark after.
            property bool byKeyboard: false
            anchors.fill: parent
            z: 10
            // The menu has the keys while it is open: the arrows move, Enter
            // or Space picks, Escape closes it and nothing else.
            function dismiss() {
                openerPress.forceActiveFocus(menu.byKeyboard ? Qt.TabFocusReason : Qt.PopupFocusReason)
                menu.destroy()
            }
            Keys.onEscapePressed: menu.dismiss()

            MouseArea {
                anchors.fill: parent
                onClicked: menu.destroy()
            }
            Rectangle {
                x: Math.max(8, Math.min(menu.originX - 8, menu.width - width - 8))
                y: Math.max(8, Math.min(menu.originY, menu.height - height - 8))
                width: Math.max(dropdown.width + 16, 120)
                height: Math.min(list.contentHeight + 16, 48 * 6 + 16)
                radius: 12
                color: dropdown.colors ? dropdown.colors.surface : "white"
                border.width: 1
                border.color: Qt.rgba(0, 0, 0, 0.08)

                ListView {
                    id: list
                    anchors.fill: parent
                    anchors.topMargin: 8
                    anchors.bottomMargin: 8
                    clip: true
                    model: dropdown.choices
                    focus: true
                    keyNavigationEnabled: true
                    Keys.onReturnPressed: if (currentItem) currentItem.clicked()
                    Keys.onEnterPressed: if (currentItem) currentItem.clicked()
                    delegate: ItemDelegate {
                        required property var modelData
                        width: ListView.view.width
                        height: 48
                        Accessible.name: modelData.text
                        Accessible.onPressAction: clicked()
                        contentItem: Text {
                            text: modelData.text
                            textFormat: Text.PlainText
                            verticalAlignment: Text.AlignVCenter
                            color: dropdown.colors ? dropdown.colors.onSurface : "black"
                            font.pixelSize: 16
                        }
                        highlighted: ListView.isCurrentItem && ListView.view.activeFocus
                        // The keyboard's row: a layer and a ring in the text colour.
                        background: Rectangle {
                            readonly property color ink: dropdown.colors ? dropdown.colors.onSurface : "black"
                            color: Qt.alpha(ink, parent.down ? 0.16 : (parent.highlighted ? 0.12 : (parent.hovered ? 0.08 : 0)))
                            border.width: parent.highlighted ? 2 : 0
                            border.color: ink
                        }
                        focusPolicy: Qt.NoFocus
                        onClicked: {
                            const value = modelData.value
                            menu.dismiss()
                            dropdown.picked(value)
                        }
                    }
                }
            }
        }
    }
}
