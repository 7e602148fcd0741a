import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Coinvale.Kit
import Coinvale.Accounts

// The account's settings tab: appearance, security, data management and
// the About card, in the account's own theme.
Item {
    id: page
    objectName: "settingsPage"
    property string accountId
    property int initialTab: 0
    readonly property alias model: settings
    readonly property var colors: settings.colors
    readonly property color textColor: colors.onSurface
    // Whether the theme colours are listed.
    property bool themeListOpen: false
    // Whether the list was opened from the keyboard: the field keeps its
    // focus mark when the list closes.
    property bool themeListByKeyboard: false
    readonly property color subtleColor: Qt.rgba(colors.onSurface.r, colors.onSurface.g, colors.onSurface.b, 0.7)

    SettingsPageModel {
        id: settings
        services: AppServices
        accountId: page.accountId
    }

    Rectangle {
        anchors.fill: parent
        color: page.colors.background
    }

    Flickable {
        id: flick
        anchors.fill: parent
        contentWidth: width
        contentHeight: column.implicitHeight + 32
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        ScrollBar.vertical: ScrollBar {}
        onMovementStarted: page.themeListOpen = false

        ColumnLayout {
            id: column
            x: 16
            y: 16
            width: flick.width - 32
            spacing: 16

            // Appearance
            GlassCard {
                colors: page.colors
                padding: 16
                Layout.fillWidth: true
                ColumnLayout {
                    spacing: 8
                    Heading { text: "Appearance" }
                    SwitchRow {
                        objectName: "darkModeSwitch"
                        icon: "dark_mode"
                        title: "Dark mode"
                        checked: settings.darkMode
                        onToggled: value => settings.setDarkMode(value)
                    }
                    Text {
                        text: "Theme color"
                        textFormat: Text.PlainText
                        color: page.subtleColor
                        font.pixelSize: 12
                        Layout.leftMargin: 4
                    }
                    Rectangle {
                        id: themeField
                        objectName: "themeField"
                        Layout.fillWidth: true
                        Layout.maximumWidth: 320
                        implicitHeight: 48
                        radius: 8
                        color: Qt.rgba(page.textColor.r, page.textColor.g, page.textColor.b, 0.05)
                        RowLayout {
                            anchors.fill: parent
                            anchors.leftMargin: 12
                            anchors.rightMargin: 8
                            spacing: 12
                            ColorSquare { color: settings.selectedThemeColor }
                            Text {
                                objectName: "selectedTheme"
                                text: settings.selectedThemeLabel
                                textFormat: Text.PlainText
                                color: page.textColor
                                font.pixelSize: 15
                                Layout.fillWidth: true
                            }
                            MaterialIcon { name: "arrow_drop_down"; color: page.subtleColor }
                        }
                        PressArea {
                            id: themePress
                            anchors.fill: parent
                            radius: 8
                            markColor: page.textColor
                            // The box screen readers see is what takes the focus.
                            readerRole: Accessible.ComboBox
                            Accessible.name: "Theme color: " + settings.selectedThemeLabel
                            Accessible.onPressAction: page.openThemeList()
                            onClicked: page.openThemeList()
                        }
                    }
                }
            }

            // Security
            GlassCard {
                colors: page.colors
                padding: 16
                Layout.fillWidth: true
                ColumnLayout {
                    spacing: 4
                    Heading { text: "Security" }
                    TileRow {
                        objectName: "passwordRow"
                        icon: settings.hasPassword ? "lock" : "lock_open"
                        title: settings.hasPassword ? "Change Password" : "Set Password"
                        subtitle: settings.hasPassword ? "Update your account password" : "Protect your account with a password"
                        onChosen: settings.changePassword()
                    }
                    TileRow {
                        objectName: "removePasswordRow"
                        visible: settings.hasPassword
                        icon: "no_encryption"
                        title: "Remove Password"
                        subtitle: "Remove password protection from this account"
                        onChosen: settings.removePassword()
                    }
                    SwitchRow {
                        objectName: "biometricSwitch"
                        icon: "fingerprint"
                        title: "Enable Biometric Login"
                        subtitle: settings.hasPassword ? "Use fingerprint or face unlock" : "Set a password first to enable biometric login"
                        checked: settings.biometricEnabled
                        switchEnabled: settings.hasPassword
                        onToggled: value => settings.setBiometric(value)
                    }
                    SwitchRow {
                        objectName: "backgroundSwitch"
                        icon: "sync"
                        title: "Enable Background Processing"
                        subtitle: "Allow background worker to generate recurring transactions and schedule notifications"
                        checked: settings.backgroundProcessing
                        onToggled: value => settings.setBackgroundProcessing(value)
                    }
                    SwitchRow {
                        objectName: "remindersSwitch"
                        icon: "notifications"
                        title: "Daily Reminders"
                        subtitle: "Daily reminder notifications (morning/noon/evening)"
                        checked: settings.dailyReminders
                        onToggled: value => settings.setDailyReminders(value)
                    }
                }
            }

            // Data Management
            GlassCard {
                colors: page.colors
                padding: 16
                Layout.fillWidth: true
                ColumnLayout {
                    spacing: 4
                    Heading { text: "Data Management" }
                    TileRow {
                        objectName: "editRow"
                        icon: "edit"
                        title: "Edit Account"
                        subtitle: "Change account name and currency"
                        onChosen: settings.editAccount()
                    }
                    TileRow {
                        objectName: "deleteRow"
                        icon: "delete"
                        iconColor: page.colors.error
                        title: "Delete Account"
                        subtitle: "Permanently delete this account"
                        onChosen: settings.deleteAccount()
                    }
                    TileRow {
                        objectName: "exportRow"
                        icon: "file_upload"
                        title: "Export Accounts"
                        subtitle: "Export this account data to a file"
                        onChosen: settings.exportAccount()
                    }
                }
            }

            // About
            GlassCard {
                colors: page.colors
                padding: 16
                Layout.fillWidth: true
                ColumnLayout {
                    spacing: 8
                    RowLayout {
                        spacing: 12
                        Layout.fillWidth: true
                        PolicyButton {
                            objectName: "privacyButton"
                            text: "Privacy Policy"
                            onClicked: settings.showPrivacyPolicy()
                        }
                        PolicyButton {
                            objectName: "termsButton"
                            text: "Terms of Service"
                            onClicked: settings.showTerms()
                        }
                    }
                    RowLayout {
                        spacing: 8
                        Layout.alignment: Qt.AlignHCenter
                        Layout.topMargin: 8
                        Rectangle {
                            width: 28
                            height: 28
                            radius: 14
                            color: page.colors.primaryContainer
                            MaterialIcon {
                                anchors.centerIn: parent
                                name: "info"
                                size: 18
                                color: page.colors.onPrimaryContainer
                            }
                        }
                        Heading { text: "About" }
                    }
                    CentredText { text: "Ledgerwick"; font.pixelSize: 18; font.bold: true }
                    CentredText { text: settings.versionText; color: page.subtleColor }
                    CentredText { text: settings.webAddress; color: page.colors.primary }
                    CentredText { text: settings.rightsLine; color: page.subtleColor; font.pixelSize: 12 }
                }
            }
        }
    }

    function openThemeList() {
        const p = themeField.mapToItem(themeList.parent, 0, themeField.height)
        themeList.x = p.x
        themeList.y = p.y + 4
        themeList.width = themeField.width
        page.themeListByKeyboard = themePress.visualFocus
        page.themeListOpen = true
        optionList.currentIndex = 0
        themeLayer.forceActiveFocus()
    }

    // The theme options, drawn in the canvas's popup layer (selected first).
    FocusScope {
        id: themeLayer
        parent: AppServices.popupLayer
        anchors.fill: parent
        visible: page.themeListOpen && page.visible
        // The list has the keys while it is open: the arrows move, Enter or
        // Space picks, Escape closes it and nothing else.
        Keys.onEscapePressed: page.closeThemeList()
        MouseArea {
            anchors.fill: parent
            onClicked: page.closeThemeList()
        }
        GlassCard {
            id: themeList
            objectName: "themeOptions"
            colors: page.colors
            // A step above the card it opens over, so it stands apart in
            // dark schemes too.
            color: page.colors.surfaceContainerHighest
            elevation: 3
            borderRadius: 12
            fullWidth: false
            height: Math.min(optionList.contentHeight, 400)
            ListView {
                id: optionList
                clip: true
                width: themeList.width
                height: themeList.height
                model: settings.themeOptions
                boundsBehavior: Flickable.StopAtBounds
                focus: true
                keyNavigationEnabled: true
                Keys.onReturnPressed: page.pickTheme(currentIndex)
                Keys.onEnterPressed: page.pickTheme(currentIndex)
                Keys.onSpacePressed: page.pickTheme(currentIndex)
                ScrollBar.vertical: ScrollBar {}
                delegate: Rectangle {
                    required property int index
                    required property var modelData
                    width: optionList.width
                    height: 44
                    color: optionList.activeFocus && optionList.currentIndex === index
                           ? Qt.rgba(page.textColor.r, page.textColor.g, page.textColor.b, 0.14)
                           : index === 0 ? Qt.rgba(page.textColor.r, page.textColor.g, page.textColor.b, 0.06) : "transparent"
                    // The keyboard's row: a ring in the text colour.
                    border.width: optionList.activeFocus && optionList.currentIndex === index ? 2 : 0
                    border.color: page.textColor
                    Accessible.role: Accessible.ListItem
                    Accessible.name: modelData.label
                    Accessible.onPressAction: page.pickTheme(index)
                    RowLayout {
                        anchors.fill: parent
                        anchors.leftMargin: 12
                        anchors.rightMargin: 12
                        spacing: 12
                        ColorSquare { color: modelData.color }
                        Text {
                            text: modelData.label
                            textFormat: Text.PlainText
                            color: page.textColor
                            font.pixelSize: 15
                            Layout.fillWidth: true
                        }
                    }
                    MouseArea {
                        anchors.fill: parent
                        onClicked: page.pickTheme(index)
                    }
                }
            }
        }
    }

    function closeThemeList() {
        if (themeLayer.activeFocus)
            themePress.forceActiveFocus(page.themeListByKeyboard ? Qt.TabFocusReason : Qt.PopupFocusReason)
        page.themeListOpen = false
    }
    function pickTheme(row) {
        page.closeThemeList()
        settings.chooseTheme(row)
    }

    Component.onDestruction: themeLayer.destroy()

    component Heading: Text {
        Accessible.role: Accessible.Heading
        Accessible.name: text
        textFormat: Text.PlainText
        color: page.textColor
        font.pixelSize: 18
        font.weight: Font.DemiBold
        Layout.bottomMargin: 4
    }

    component CentredText: Text {
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        textFormat: Text.PlainText
        color: page.textColor
        font.pixelSize: 14
        horizontalAlignment: Text.AlignHCenter
        Layout.fillWidth: true
    }

    component ColorSquare: Rectangle {
        width: 18
        height: 18
        radius: 4
        border.width: 1
        border.color: Qt.rgba(page.textColor.r, page.textColor.g, page.textColor.b, 30 / 255)
    }

    component PolicyButton: Button {
        id: policyButton
        Layout.fillWidth: true
        Layout.preferredWidth: 1
        flat: true
        Accessible.name: text
        Accessible.onPressAction: clicked()
        contentItem: Text {
            text: policyButton.text
            textFormat: Text.PlainText
            color: page.colors.primary
            font.pixelSize: 14
            font.weight: Font.Medium
            wrapMode: Text.Wrap
            maximumLineCount: 2
            fontSizeMode: Text.HorizontalFit
            minimumPixelSize: 10
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
        }
        background: Rectangle {
            implicitHeight: 44
            radius: 12
            color: Qt.rgba(page.colors.primary.r, page.colors.primary.g, page.colors.primary.b, policyButton.down ? 0.2 : 0.1)
            // The keyboard's focus ring.
            border.width: policyButton.visualFocus ? 2 : 0
            border.color: page.colors.primary
        }
    }

    component TileRow: Rectangle {
        id: tile
        property string icon
        property color iconColor: page.colors.primary
        property string title
        property string subtitle
        signal chosen()
        Layout.fillWidth: true
        implicitHeight: Math.max(56, tileText.implicitHeight + 16)
        radius: 12
        color: tileArea.pressed ? Qt.rgba(page.textColor.r, page.textColor.g, page.textColor.b, 0.08) : "transparent"
        Accessible.role: Accessible.Button
        Accessible.name: title
        Accessible.onPressAction: tile.chosen()
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 4
            anchors.rightMargin: 4
            spacing: 16
            MaterialIcon { name: tile.icon; color: tile.iconColor }
            ColumnLayout {
                id: tileText
                spacing: 2
                Layout.fillWidth: true
                Text {
                    text: tile.title
                    textFormat: Text.PlainText
                    color: page.textColor
                    font.pixelSize: 16
                    Layout.fillWidth: true
                    wrapMode: Text.Wrap
                }
                Text {
                    text: tile.subtitle
                    textFormat: Text.PlainText
                    color: page.subtleColor
                    font.pixelSize: 13
                    Layout.fillWidth: true
                    wrapMode: Text.Wrap
                }
            }
            MaterialIcon { name: "chevron_right"; color: page.subtleColor }
        }
        PressArea {
            id: tileArea
            anchors.fill: parent
            radius: 12
            markColor: page.textColor
            Accessible.ignored: true
            onClicked: tile.chosen()
        }
    }

    component SwitchRow: RowLayout {
        id: switchRow
        property string icon
        property string title
        property string subtitle
        property bool checked
        property bool switchEnabled: true
        signal toggled(bool value)
        Layout.fillWidth: true
        spacing: 16
        MaterialIcon { name: switchRow.icon; color: page.colors.primary; Layout.leftMargin: 4 }
        ColumnLayout {
            spacing: 2
            Layout.fillWidth: true
            Layout.topMargin: 6
            Layout.bottomMargin: 6
            Text {
                text: switchRow.title
                textFormat: Text.PlainText
                color: page.textColor
                font.pixelSize: 16
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }
            Text {
                visible: switchRow.subtitle.length > 0
                text: switchRow.subtitle
                textFormat: Text.PlainText
                color: page.subtleColor
                font.pixelSize: 13
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }
        }
        Switch {
            id: control
            objectName: switchRow.objectName + "Control"
            checked: switchRow.checked
            enabled: switchRow.switchEnabled
            Accessible.name: switchRow.title
            // Drawn here: the style's shadowed handle needs a GPU scene graph.
            indicator: Rectangle {
                implicitWidth: 52
                implicitHeight: 32
                x: control.leftPadding
                y: (control.height - height) / 2
                radius: 16
                opacity: control.enabled ? 1 : 0.38
                color: control.checked ? page.colors.primary : page.colors.surfaceVariant
                border.width: control.checked ? 0 : 2
                border.color: page.colors.outline
                Rectangle {
                    readonly property real size: control.checked ? 24 : 16
                    width: size
                    height: size
                    radius: size / 2
                    x: control.checked ? parent.width - width - 4 : 8
                    anchors.verticalCenter: parent.verticalCenter
                    color: control.checked ? page.colors.onPrimary : page.colors.outline
                    Behavior on x { NumberAnimation { duration: 120 } }
                }
                // The keyboard's focus ring, 2 off the track.
                Rectangle {
                    objectName: "focusMark"
                    anchors.fill: parent
                    anchors.margins: -4
                    radius: height / 2
                    color: "transparent"
                    visible: control.visualFocus
                    border.width: 2
                    border.color: page.textColor
                }
            }
            onToggled: {
                switchRow.toggled(checked)
                checked = Qt.binding(() => switchRow.checked)
            }
        }
    }
}
