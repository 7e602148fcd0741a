import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Coinvale.Kit

// The tap target of a tile or card that the keyboard reaches too: Tab stops
// on it, Space or Enter presses it, and while it has the keyboard focus it
// shows a focus mark (a state layer and a ring in markColor).
AbstractButton {
    id: area
    property real radius: 0
    property color markColor: Material.foreground
    // What a screen reader takes it for (a tab, a drop-down): the role the
    // app reports for it (the controls' own role wins over Accessible.role).
    property int readerRole: Accessible.Button

    focusPolicy: Qt.StrongFocus
    padding: 0
    Accessible.role: readerRole
    Accessible.name: text

    contentItem: Item {}
    background: Rectangle {
        objectName: "focusMark"
        radius: area.radius
        color: Qt.alpha(area.markColor, area.down ? 0.16 : (area.visualFocus ? 0.12 : 0))
        border.width: area.visualFocus ? 2 : 0
        border.color: area.markColor
    }
}
