import QtQuick
import QtQuick.Controls
import Coinvale.Kit

// A text field for amounts: digits grouped with "," as the user types.
// wholeNumbers takes whole amounts only.
TextField {
    id: field
    property bool wholeNumbers: false
    inputMethodHints: Qt.ImhFormattedNumbersOnly
    validator: wholeNumbers ? wholeValidator : freeValidator
    Accessible.name: placeholderText

    ThousandsSeparatorValidator { id: freeValidator }
    WholeNumberValidator { id: wholeValidator }
}
