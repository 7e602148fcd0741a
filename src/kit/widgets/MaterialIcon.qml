import QtQuick
import Coinvale.Kit

// An icon of the Material Design icon font, by its name ("north_east").
Text {
    property string name
    property real size: 24
    text: name
    textFormat: Text.PlainText
    font.family: "Material Icons"
    font.pixelSize: size
    horizontalAlignment: Text.AlignHCenter
    verticalAlignment: Text.AlignVCenter
    renderType: Text.QtRendering
    Accessible.ignored: true
}
