import QtQuick
import Coinvale.Kit

// A small tip under (or above) the button it belongs to, shown while shown
// is true. It is moved sideways as needed to stay inside bounds, so a button
// at an edge keeps its tip on screen.
Rectangle {
    id: tip
    property string text
    property bool shown: false
    property bool above: false
    property Item bounds: null
    // Where the button sits in bounds, read each time the tip appears.
    readonly property point origin: visible && bounds && parent ? parent.mapToItem(bounds, 0, 0)
                                                                 : Qt.point(0, 0)

    objectName: "hoverTip"
    visible: shown && text.length > 0
    z: 10
    width: label.implicitWidth + 16
    height: label.implicitHeight + 8
    radius: 4
    color: Qt.rgba(0.38, 0.38, 0.38, 0.9)
    x: {
        const centred = parent ? (parent.width - width) / 2 : 0
        if (!bounds)
            return centred
        const lowest = 4 - origin.x
        const highest = bounds.width - 4 - width - origin.x
        return Math.max(lowest, Math.min(centred, highest))
    }
    y: above ? -height - 4 : (parent ? parent.height + 4 : 0)

    Text {
        id: label
        anchors.centerIn: parent
        text: tip.text
        textFormat: Text.PlainText
        color: "white"
        font.pixelSize: 12
    }
}
