import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Coinvale.Kit
import Coinvale.Accounts

// The screen of one account in its own theme: an app bar with the name and
// the currency badge, four pages in a swipeable page view (each made when it
// comes into view and disposed when it leaves), the settings tab (made when
// the shell opens and kept), and the navigation bar.
Page {
    id: shell
    objectName: "accountShell"
    property string accountId
    // Every caller opens tab 0; the shell always starts there.
    property int initialTab: 0

    readonly property alias model: shellModel
    readonly property var colors: theme.colors
    readonly property bool dark: shellModel.darkMode
    readonly property bool failed: shellModel.error.length > 0
    // The page view's pages in order (made on demand from these).
    property var pageComponents: [accountPage, analyticsPage, calendarPage, savingsPage]

    AccountShellModel {
        id: shellModel
        objectName: "accountShellModel"
        accountId: shell.accountId
    }
    AccountTheme {
        id: theme
        accountId: shell.accountId
    }

    Material.theme: colors.dark ? Material.Dark : Material.Light
    Material.primary: colors.primary
    Material.accent: colors.primary
    Material.background: colors.background
    Material.foreground: colors.onSurface

    background: Rectangle { color: shell.colors.background }

    Keys.onBackPressed: (event) => {
        event.accepted = true
        shellModel.back()
    }
    // Escape and Alt+Left go back too, as the back arrow does.
    Keys.onEscapePressed: shellModel.back()
    Keys.onPressed: event => {
        if (event.key === Qt.Key_Left && (event.modifiers & Qt.AltModifier)) {
            event.accepted = true
            shellModel.back()
        }
    }

    header: Rectangle {
        id: appBar
        objectName: "accountAppBar"
        visible: !shell.failed
        height: 56
        color: shell.dark ? "black" : "white"
        readonly property color foreground: shell.dark ? "white" : "black"

        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 4
            anchors.rightMargin: 16
            spacing: 8

            IconButton {
                objectName: "backButton"
                markColor: appBar.foreground
                Accessible.role: Accessible.Button
                Accessible.name: "Back"
                Accessible.onPressAction: clicked()
                contentItem: MaterialIcon {
                    name: "arrow_back"
                    color: appBar.foreground
                }
                onClicked: shellModel.back()
            }
            Text {
                objectName: "accountName"
                text: shellModel.found ? shellModel.accountName : "Account"
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                color: appBar.foreground
                font.pixelSize: 20
                font.weight: Font.Medium
                Layout.fillWidth: true
            }
            Rectangle {
                objectName: "currencyBadge"
                visible: shellModel.found
                implicitWidth: badgeText.implicitWidth + 20
                implicitHeight: badgeText.implicitHeight + 8
                radius: height / 2
                color: shell.colors.primaryContainer
                border.width: 1
                border.color: Qt.rgba(shell.colors.onPrimaryContainer.r,
                                      shell.colors.onPrimaryContainer.g,
                                      shell.colors.onPrimaryContainer.b, 38 / 255)
                Text {
                    id: badgeText
                    anchors.centerIn: parent
                    text: shellModel.currency
                    textFormat: Text.PlainText
                    color: shell.colors.onPrimaryContainer
                    font.pixelSize: 13
                    font.weight: Font.DemiBold
                }
            }
        }
    }

    // The account has gone: this until the overview replaces the stack.
    Text {
        objectName: "accountNotFound"
        visible: !shellModel.found && !shell.failed
        anchors.centerIn: parent
        text: "Account not found."
        textFormat: Text.PlainText
        color: shell.colors.onSurface
        font.pixelSize: 16
    }

    Component { id: accountPage; AccountPage { accountId: shell.accountId } }
    Component { id: analyticsPage; AnalyticsPage { accountId: shell.accountId } }
    Component { id: calendarPage; CalendarPage { accountId: shell.accountId } }
    Component { id: savingsPage; SavingsLedgerPage { accountId: shell.accountId } }

    // The page view: only the page in view lives, plus its neighbour while
    // a drag or a settle shows both.
    Item {
        id: pageView
        objectName: "pageView"
        anchors.fill: parent
        visible: shellModel.found && shellModel.index !== 4
        clip: true

        readonly property int current: shellModel.page
        property real offset: 0
        property int neighbour: -1
        property real lastVelocity: 0
        property real lastDx: 0
        readonly property var pages: shell.pageComponents

        function fingerDx() {
            const from = pageView.mapFromItem(null, dragHandler.centroid.scenePressPosition)
            const to = pageView.mapFromItem(null, dragHandler.centroid.scenePosition)
            return to.x - from.x
        }
        // Scene pixels per logical pixel: the canvas is stretched to the window.
        function sceneScale() {
            const a = pageView.mapToItem(null, 0, 0)
            const b = pageView.mapToItem(null, 100, 0)
            return Math.max((b.x - a.x) / 100, 0.0001)
        }
        function follow(dx) {
            let o = shellModel.dragOffset(dx)
            // No page before the first or after the last.
            if (current === 0 && o > 0) o = 0
            if (current === 3 && o < 0) o = 0
            offset = Math.max(-width, Math.min(width, o))
            neighbour = offset < 0 ? current + 1 : (offset > 0 ? current - 1 : -1)
        }
        function release(dx, velocity) {
            const target = shellModel.settlePage(dx, velocity, width)
            settle.from = offset
            settle.to = (current - target) * width
            settle.toPage = target
            if (target !== current)
                neighbour = target
            settle.restart()
        }

        Repeater {
            model: 4
            Loader {
                required property int index
                objectName: "pageLoader" + index
                width: pageView.width
                height: pageView.height
                x: (index - pageView.current) * pageView.width + pageView.offset
                active: index === pageView.current || index === pageView.neighbour
                visible: active
                sourceComponent: pageView.pages[index]
                onStatusChanged: if (status === Loader.Error) shell.pageFailed(sourceComponent)
            }
        }

        NumberAnimation {
            id: settle
            property int toPage: 0
            target: pageView
            property: "offset"
            duration: 220
            easing.type: Easing.OutCubic
            onFinished: {
                pageView.offset = 0
                pageView.neighbour = -1
                shellModel.pageShown(settle.toPage)
            }
        }

        DragHandler {
            id: dragHandler
            objectName: "pageDrag"
            target: null
            yAxis.enabled: false
            onCentroidChanged: {
                if (active) {
                    pageView.lastDx = pageView.fingerDx()
                    pageView.follow(pageView.lastDx)
                    if (centroid.velocity.x !== 0)
                        pageView.lastVelocity = centroid.velocity.x / pageView.sceneScale()
                }
            }
            onActiveChanged: {
                if (active) {
                    if (settle.running)
                        settle.complete()
                    pageView.lastVelocity = 0
                    pageView.lastDx = pageView.fingerDx()
                } else {
                    pageView.release(pageView.lastDx, pageView.lastVelocity)
                }
            }
        }
    }

    // The settings tab: made with the shell and kept alive.
    Loader {
        id: settingsLoader
        objectName: "settingsLoader"
        anchors.fill: parent
        active: shellModel.found
        visible: shellModel.found && shellModel.index === 4
        sourceComponent: settingsPage
        onStatusChanged: if (status === Loader.Error) shell.pageFailed(sourceComponent)
    }
    Component { id: settingsPage; SettingsPage { accountId: shell.accountId } }

    function pageFailed(component) {
        shellModel.pageFailed(component ? component.errorString().trim() : "")
    }

    // When a lookup fails or a page cannot be built: this instead of the
    // account's screen, in the app's own colours rather than the account's.
    Rectangle {
        id: errorScreen
        objectName: "shellError"
        parent: shell
        anchors.fill: parent
        visible: shell.failed
        z: 10
        readonly property var appColors: typeof coinvale !== "undefined" && coinvale ? coinvale.theme : null
        readonly property color onSurface: appColors ? appColors.onSurface : "black"
        color: appColors ? appColors.surface : "white"

        // Nothing below takes a tap while this shows.
        MouseArea { anchors.fill: parent }

        Rectangle {
            id: errorBar
            anchors.left: parent.left
            anchors.right: parent.right
            height: 56
            color: errorScreen.color
            Text {
                objectName: "errorTitle"
                Accessible.role: Accessible.Heading
                Accessible.name: text
                anchors.left: parent.left
                anchors.leftMargin: 16
                anchors.verticalCenter: parent.verticalCenter
                text: "Error"
                textFormat: Text.PlainText
                color: errorScreen.onSurface
                font.pixelSize: 20
                font.weight: Font.Medium
            }
        }
        ColumnLayout {
            anchors.centerIn: parent
            width: parent.width - 48
            spacing: 16
            MaterialIcon {
                name: "error"
                size: 64
                color: "red"
                Layout.alignment: Qt.AlignHCenter
            }
            Text {
                text: "Something went wrong"
                textFormat: Text.PlainText
                font.pixelSize: 18
                font.bold: true
                color: errorScreen.onSurface
                horizontalAlignment: Text.AlignHCenter
                Layout.fillWidth: true
            }
            Text {
                objectName: "errorText"
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                text: "Error: " + shellModel.error
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: 14
                color: errorScreen.appColors ? errorScreen.appColors.onSurfaceVariant : errorScreen.onSurface
                horizontalAlignment: Text.AlignHCenter
                Layout.fillWidth: true
            }
            KitButton {
                objectName: "goBackButton"
                text: "Go Back"
                filled: true
                fillColor: errorScreen.appColors ? errorScreen.appColors.primary : Material.accentColor
                textColor: errorScreen.appColors ? errorScreen.appColors.onPrimary : "white"
                Layout.alignment: Qt.AlignHCenter
                onClicked: shellModel.back()
            }
        }
    }

    footer: Rectangle {
        objectName: "navigationBar"
        visible: shellModel.found && !shell.failed
        height: visible ? 80 : 0
        color: shell.colors.surfaceVariant

        RowLayout {
            anchors.fill: parent
            spacing: 0
            Repeater {
                model: [
                    { label: "Account", icon: "account_balance_wallet", selectedIcon: "account_balance_wallet" },
                    { label: "Analytics", icon: "pie_chart_outline", selectedIcon: "pie_chart" },
                    { label: "Calendar", icon: "calendar_today", selectedIcon: "calendar_month" },
                    { label: "Savings", icon: "savings", selectedIcon: "savings" },
                    { label: "Settings", icon: "settings", selectedIcon: "settings" }
                ]
                delegate: Item {
                    id: destination
                    required property var modelData
                    required property int index
                    readonly property bool selected: shellModel.index === index
                    objectName: "destination" + modelData.label
                    Layout.fillWidth: true
                    Layout.fillHeight: true

                    Rectangle {
                        id: indicator
                        anchors.horizontalCenter: parent.horizontalCenter
                        y: 12
                        width: 64
                        height: 32
                        radius: 16
                        color: destination.selected ? shell.colors.secondaryContainer : "transparent"
                        MaterialIcon {
                            anchors.centerIn: parent
                            name: destination.selected ? destination.modelData.selectedIcon
                                                       : destination.modelData.icon
                            color: destination.selected ? shell.colors.onSecondaryContainer
                                                        : shell.colors.onSurfaceVariant
                        }
                    }
                    Text {
                        anchors.horizontalCenter: parent.horizontalCenter
                        anchors.top: indicator.bottom
                        anchors.topMargin: 4
                        text: destination.modelData.label
                        textFormat: Text.PlainText
                        color: destination.selected ? shell.colors.onSurface : shell.colors.onSurfaceVariant
                        font.pixelSize: 12
                        font.weight: destination.selected ? Font.Bold : Font.Medium
                    }
                    PressArea {
                        objectName: "destinationPress"
                        anchors.fill: parent
                        radius: 16
                        markColor: shell.colors.onSurface
                        // The tab screen readers see is what takes the focus.
                        readerRole: Accessible.PageTab
                        Accessible.name: destination.modelData.label
                        Accessible.selected: destination.selected
                        Accessible.onPressAction: shellModel.selectTab(destination.index)
                        onClicked: shellModel.selectTab(destination.index)
                    }
                }
            }
        }
    }
}
