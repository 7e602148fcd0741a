import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Coinvale.Kit
import Coinvale.Accounts

// The account's recurring templates, newest first; a tap edits one.
Page {
    id: page
    objectName: "recurringLogPage"
    property string accountId
    property int initialTab: 0

    readonly property alias model: logModel
    readonly property var colors: theme.colors

    AccountTheme {
        id: theme
        accountId: page.accountId
    }
    RecurringLogModel {
        id: logModel
        objectName: "recurringLogModel"
        accountId: page.accountId
        colors: theme.colors
    }

    Material.theme: colors.dark ? Material.Dark : Material.Light
    Material.primary: colors.primary
    Material.accent: colors.primary
    background: Rectangle { color: page.colors.background }

    // Escape and Alt+Left go back, as the back arrow does.
    Keys.onEscapePressed: logModel.back()
    Keys.onPressed: event => {
        if (event.key === Qt.Key_Left && (event.modifiers & Qt.AltModifier)) {
            event.accepted = true
            logModel.back()
        }
    }

    header: Rectangle {
        height: 56
        color: page.colors.background
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 4
            spacing: 8
            IconButton {
                objectName: "backButton"
                markColor: page.colors.onSurface
                Accessible.role: Accessible.Button
                Accessible.name: "Back"
                Accessible.onPressAction: clicked()
                contentItem: MaterialIcon { name: "arrow_back"; color: page.colors.onSurface }
                onClicked: logModel.back()
            }
            Text {
                text: "Recurring Log"
                textFormat: Text.PlainText
                color: page.colors.onSurface
                font.pixelSize: 20
                font.weight: Font.Medium
                Layout.fillWidth: true
            }
        }
    }

    GlassCard {
        objectName: "recurringCard"
        colors: page.colors
        anchors.fill: parent
        anchors.margins: 12

        Item {
            height: parent ? parent.height : 0
            Text {
                objectName: "noRecurringTemplates"
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                visible: logModel.templates.count === 0
                anchors.centerIn: parent
                width: parent.width - 48
                text: "No recurring templates. Mark a transaction as recurring from Add Transaction."
                textFormat: Text.PlainText
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                color: page.colors.onSurface
                font.pixelSize: 16
            }
            ListView {
                objectName: "templateList"
                visible: logModel.templates.count > 0
                anchors.fill: parent
                anchors.margins: 8
                clip: true
                spacing: 8
                model: logModel.templates
                // One stop for Tab; the arrows move through the templates and
                // Enter or Space edits the current one.
                activeFocusOnTab: true
                keyNavigationEnabled: true
                Keys.onReturnPressed: if (currentIndex >= 0) logModel.tapTemplate(currentIndex)
                Keys.onEnterPressed: if (currentIndex >= 0) logModel.tapTemplate(currentIndex)
                Keys.onSpacePressed: if (currentIndex >= 0) logModel.tapTemplate(currentIndex)
                delegate: TransactionCard {
                    id: template
                    required property var model
                    required property int index
                    width: ListView.view.width
                    colors: page.colors
                    title: model.title
                    note: model.note
                    dateText: model.dateText
                    amountText: model.amountText
                    color: model.color
                    icon: model.icon
                    recurring: model.recurring
                    recurrenceText: model.recurrenceText
                    Accessible.role: Accessible.Button
                    Accessible.name: model.title
                    Accessible.onPressAction: logModel.tapTemplate(index)
                    TapHandler { onTapped: logModel.tapTemplate(index) }
                    Rectangle {
                        objectName: "focusMark"
                        anchors.fill: parent
                        radius: 8
                        color: Qt.alpha(page.colors.onSurface, 0.08)
                        border.width: 2
                        border.color: page.colors.primary
                        visible: template.ListView.view.activeFocus && template.ListView.isCurrentItem
                    }
                }
            }
        }
    }
}
