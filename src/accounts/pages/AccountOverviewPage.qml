import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Coinvale.Kit
import Coinvale.Accounts

// The home: the header with the counts, the accounts as tiles, and the
// create button at the foot, in the orange theme of the desktop's brightness.
Page {
    id: page
    objectName: "homePage"
    Accessible.name: "Account Overview"

    readonly property color foreground: overview.foreground

    // The keyboard's way through the page: the gear, the tiles in order,
    // then "Create Account".
    function focusTile(index, reason) {
        if (index < 0 || index >= list.count) {
            if (index < 0)
                settingsButton.forceActiveFocus(reason)
            else
                createButton.takeFocus(reason)
            return
        }
        list.positionViewAtIndex(index, ListView.Contain)
        const tileItem = list.itemAtIndex(index)
        if (tileItem)
            tileItem.pressArea.forceActiveFocus(reason)
    }
    function stepFromTile(index, step, reason) {
        if (reason === Qt.OtherFocusReason && (index + step < 0 || index + step >= list.count))
            return
        focusTile(index + step, reason)
    }

    Material.theme: overview.dark ? Material.Dark : Material.Light
    Material.accent: overview.colors.primary
    Material.primary: overview.colors.primary
    Material.foreground: foreground

    AccountOverviewModel {
        id: overview
        objectName: "overviewModel"
    }

    background: Rectangle {
        color: "#FFA500"
    }

    ColumnLayout {
        id: content
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        anchors.topMargin: 16
        anchors.bottomMargin: createBox.height + 32
        spacing: 16

        // Header: the counts.
        GlassCard {
            objectName: "overviewHeader"
            colors: overview.colors
            borderRadius: 28
            elevation: 6
            padding: 16
            fullWidth: false
            Layout.fillWidth: true
            Layout.maximumWidth: 720
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredHeight: implicitHeight

            ColumnLayout {
                spacing: 12

                RowLayout {
                    Layout.fillWidth: true
                    spacing: 8
                    MaterialIcon {
                        name: "account_balance_wallet"
                        color: page.foreground
                    }
                    Text {
                        objectName: "overviewTitle"
                        text: "Account Overview"
                        Accessible.role: Accessible.Heading
                        Accessible.name: text
                        textFormat: Text.PlainText
                        color: page.foreground
                        font.pixelSize: 22
                        font.weight: Font.DemiBold
                        horizontalAlignment: Text.AlignHCenter
                        fontSizeMode: Text.HorizontalFit
                        minimumPixelSize: 10
                        Layout.fillWidth: true
                    }
                    IconButton {
                        id: settingsButton
                        markColor: page.foreground
                        objectName: "overviewSettingsButton"
                        Keys.onTabPressed: page.focusTile(0, Qt.TabFocusReason)
                        Accessible.name: "Settings"
                        Accessible.onPressAction: clicked()
                        contentItem: MaterialIcon {
                            name: "settings"
                            color: page.foreground
                        }
                        onClicked: overview.openSettings()
                    }
                }

                RowLayout {
                    Layout.fillWidth: true
                    spacing: 8
                    Repeater {
                        model: [
                            { icon: "account_balance", value: overview.totalCount, caption: "Total Accounts", key: "total" },
                            { icon: "lock_open", value: overview.unlockedCount, caption: "Unlocked", key: "unlocked" },
                            { icon: "lock", value: overview.lockedCount, caption: "Locked", key: "locked" }
                        ]
                        delegate: ColumnLayout {
                            id: stat
                            required property var modelData
                            spacing: 4
                            Layout.fillWidth: true
                            Layout.preferredWidth: 1
                            Accessible.role: Accessible.StaticText
                            // Blank until the store has read its accounts.
                            readonly property string shown: overview.loading ? "" : String(modelData.value)
                            Accessible.name: modelData.caption + (shown === "" ? "" : ": " + shown)
                            MaterialIcon {
                                name: modelData.icon
                                color: page.foreground
                                Layout.alignment: Qt.AlignHCenter
                            }
                            Text {
                                objectName: "stat_" + modelData.key
                                text: stat.shown
                                textFormat: Text.PlainText
                                color: page.foreground
                                font.pixelSize: 24
                                font.bold: true
                                wrapMode: Text.NoWrap
                                fontSizeMode: Text.HorizontalFit
                                minimumPixelSize: 8
                                horizontalAlignment: Text.AlignHCenter
                                Layout.fillWidth: true
                            }
                            Text {
                                text: modelData.caption
                                textFormat: Text.PlainText
                                color: page.foreground
                                font.pixelSize: 13
                                wrapMode: Text.NoWrap
                                fontSizeMode: Text.HorizontalFit
                                minimumPixelSize: 8
                                horizontalAlignment: Text.AlignHCenter
                                Layout.fillWidth: true
                            }
                        }
                    }
                }
            }
        }

        Text {
            objectName: "accountsTitle"
            text: "Your Accounts"
            Accessible.role: Accessible.Heading
            Accessible.name: text
            textFormat: Text.PlainText
            color: page.foreground
            font.pixelSize: 20
            font.weight: Font.DemiBold
            horizontalAlignment: Text.AlignHCenter
            fontSizeMode: Text.HorizontalFit
            minimumPixelSize: 10
            Layout.fillWidth: true
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            // What happened to the stored accounts, when they could not be read.
            Text {
                id: statusLine
                objectName: "overviewStatus"
                visible: overview.statusText.length > 0
                anchors.top: parent.top
                anchors.left: parent.left
                anchors.right: parent.right
                text: overview.statusText
                textFormat: Text.PlainText
                color: page.foreground
                font.pixelSize: 14
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }

            ListView {
                id: list
                objectName: "accountsList"
                anchors.fill: parent
                anchors.topMargin: statusLine.visible ? statusLine.height + 12 : 0
                visible: overview.totalCount > 0
                clip: true
                spacing: 8
                model: overview.accounts
                Accessible.role: Accessible.List
                Accessible.name: "Your Accounts"

                delegate: GlassCard {
                    id: tile
                    required property int index
                    required property string accountId
                    required property string name
                    required property bool locked
                    readonly property string subtitle: locked ? "Locked - Tap to unlock" : "Unlocked - Tap to open"
                    objectName: "accountTile"
                    readonly property alias pressArea: tileArea
                    width: ListView.view.width
                    colors: overview.colors
                    borderRadius: 28
                    elevation: 6
                    height: 72

                    Item {
                        id: tileContent
                        height: 72

                        MaterialIcon {
                            id: leading
                            name: tile.locked ? "lock" : "account_balance_wallet"
                            color: page.foreground
                            anchors.left: parent.left
                            anchors.leftMargin: 20
                            anchors.verticalCenter: parent.verticalCenter
                        }
                        Column {
                            anchors.left: leading.right
                            anchors.leftMargin: 16
                            anchors.right: trailing.left
                            anchors.rightMargin: 8
                            anchors.verticalCenter: parent.verticalCenter
                            spacing: 2
                            Text {
                                objectName: "accountName"
                                width: parent.width
                                text: tile.name
                                textFormat: Text.PlainText
                                color: page.foreground
                                font.pixelSize: 16
                                font.bold: true
                                elide: Text.ElideRight
                            }
                            Text {
                                objectName: "accountSubtitle"
                                width: parent.width
                                text: tile.subtitle
                                textFormat: Text.PlainText
                                color: page.foreground
                                font.pixelSize: 14
                                elide: Text.ElideRight
                            }
                        }
                        MaterialIcon {
                            id: trailing
                            name: "chevron_right"
                            color: page.foreground
                            anchors.right: parent.right
                            anchors.rightMargin: 16
                            anchors.verticalCenter: parent.verticalCenter
                        }
                        PressArea {
                            id: tileArea
                            objectName: "accountTileButton"
                            anchors.fill: parent
                            radius: 28
                            markColor: page.foreground
                            Accessible.role: Accessible.Button
                            Accessible.name: tile.name
                            Accessible.description: tile.subtitle
                            Accessible.onPressAction: overview.openAccount(tile.accountId)
                            onClicked: overview.openAccount(tile.accountId)
                            // Tab and the arrows go through the tiles in the list's order,
                            // whichever rows the list happens to have made.
                            Keys.onTabPressed: page.stepFromTile(tile.index, 1, Qt.TabFocusReason)
                            Keys.onBacktabPressed: page.stepFromTile(tile.index, -1, Qt.BacktabFocusReason)
                            Keys.onDownPressed: page.stepFromTile(tile.index, 1, Qt.OtherFocusReason)
                            Keys.onUpPressed: page.stepFromTile(tile.index, -1, Qt.OtherFocusReason)
                        }
                    }
                }
            }

            Text {
                objectName: "emptyState"
                visible: overview.showEmpty
                anchors.centerIn: parent
                text: "No accounts yet."
                textFormat: Text.PlainText
                color: page.foreground
                font.pixelSize: 16
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }
    }

    Item {
        id: createBox
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 16
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(260, page.width - 32)
        height: createButton.implicitHeight

        CreateAccountButton {
            id: createButton
            width: parent.width
            enabled: overview.canCreate
            colors: overview.colors
            dark: overview.dark
            backtab: () => page.focusTile(list.count - 1, Qt.BacktabFocusReason)
        }
    }
}
