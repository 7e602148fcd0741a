import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Coinvale.Kit
import Coinvale.Accounts

// What came in and went out in one month or all time: the period's filters,
// its totals, and a pie or ring chart of them.
Item {
    id: page
    objectName: "analyticsPage"
    property string accountId

    AccountTheme {
        id: theme
        accountId: page.accountId
    }
    readonly property var colors: theme.colors

    AnalyticsViewModel {
        id: analytics
        accountId: page.accountId
    }
    property alias model: analytics

    Rectangle {
        anchors.fill: parent
        color: page.colors.background
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.topMargin: 8
        anchors.bottomMargin: 8
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        spacing: 4

        // The period.
        GlassCard {
            objectName: "timeFilterCard"
            colors: page.colors
            padding: 16
            Layout.fillWidth: true
            Layout.preferredHeight: implicitHeight

            ColumnLayout {
                spacing: 12
                Text {
                    objectName: "filterTitle"
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                    text: analytics.filterTitle
                    textFormat: Text.PlainText
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    font.pixelSize: 18
                    font.weight: Font.DemiBold
                    color: page.colors.onSurface
                    Layout.fillWidth: true
                }
                RowLayout {
                    visible: !analytics.allTime
                    spacing: 12
                    Layout.fillWidth: true
                    PageDropdown {
                        objectName: "yearDropdown"
                        colors: page.colors
                        accessibleName: "Year"
                        currentText: String(analytics.selectedYear)
                        choices: analytics.yearChoices.map(y => ({ value: y, text: String(y) }))
                        onPicked: (value) => analytics.chooseYear(value)
                        Layout.fillWidth: true
                        Layout.preferredWidth: 1
                    }
                    PageDropdown {
                        objectName: "monthDropdown"
                        colors: page.colors
                        accessibleName: "Month"
                        currentText: analytics.monthChoices.length > 0 ? analytics.monthChoices[0].text : ""
                        choices: analytics.monthChoices
                        onPicked: (value) => analytics.chooseMonth(value)
                        Layout.fillWidth: true
                        Layout.preferredWidth: 1
                    }
                }
                // The mode's button cross-fades into the other mode's.
                Item {
                    Layout.fillWidth: true
                    Layout.preferredHeight: 40
                    Repeater {
                        model: [false, true]
                        KitButton {
                            required property bool modelData
                            objectName: modelData ? "showMonthlyButton" : "showAllTimeButton"
                            anchors.fill: parent
                            text: modelData ? "Show Monthly Analysis" : "Show All Time Analysis"
                            filled: true
                            fillColor: page.colors.secondaryContainer
                            textColor: page.colors.onSecondaryContainer
                            markColor: page.colors.onSecondaryContainer
                            opacity: analytics.allTime === modelData ? 1 : 0
                            visible: opacity > 0
                            enabled: analytics.allTime === modelData
                            Behavior on opacity { NumberAnimation { duration: 300 } }
                            onClicked: analytics.toggleAllTime()
                        }
                    }
                }
            }
        }

        // The period's totals.
        GlassCard {
            objectName: "metricsCard"
            colors: page.colors
            padding: 16
            Layout.fillWidth: true
            Layout.preferredHeight: implicitHeight

            ColumnLayout {
                spacing: 12
                Text {
                    objectName: "overviewTitle"
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                    text: analytics.overviewTitle
                    textFormat: Text.PlainText
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    font.pixelSize: 16
                    font.weight: Font.DemiBold
                    color: page.colors.onSurface
                    Layout.fillWidth: true
                }
                GridLayout {
                    columns: 2
                    rowSpacing: 12
                    columnSpacing: 12
                    Layout.fillWidth: true
                    Repeater {
                        model: analytics.metrics
                        ColumnLayout {
                            required property var modelData
                            objectName: "metric" + modelData.label
                            spacing: 4
                            Layout.fillWidth: true
                            Layout.preferredWidth: 1
                            Accessible.role: Accessible.StaticText
                            Accessible.name: modelData.label + " " + modelData.text
                            MaterialIcon {
                                name: modelData.icon
                                size: 16
                                color: modelData.color
                                Layout.alignment: Qt.AlignHCenter
                            }
                            Text {
                                text: modelData.text
                                textFormat: Text.PlainText
                                font.pixelSize: 14
                                font.bold: true
                                color: modelData.color
                                elide: Text.ElideRight
                                horizontalAlignment: Text.AlignHCenter
                                Layout.fillWidth: true
                            }
                        }
                    }
                }
            }
        }

        // The chart.
        GlassCard {
            objectName: "chartCard"
            colors: page.colors
            Layout.fillWidth: true
            Layout.fillHeight: true

            Item {
                // The card sets its content's width; the chart takes its height too.
                height: parent ? parent.height : 0
                Text {
                    objectName: "noDataText"
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    anchors.centerIn: parent
                    visible: !analytics.hasChartData
                    text: "No data to display"
                    textFormat: Text.PlainText
                    font.pixelSize: 14
                    color: page.colors.onSurface
                }
                Item {
                    id: chartArea
                    visible: analytics.hasChartData
                    anchors.fill: parent
                    anchors.leftMargin: 6
                    anchors.rightMargin: 6
                    anchors.topMargin: 4
                    anchors.bottomMargin: 4

                    // The legend: a centred row of items 12 apart that wraps
                    // (rows 4 apart) when it does not fit.
                    // Each item carries 8 of the 12 between items on its right,
                    // so the rows themselves can sit 4 apart.
                    component LegendItem: Row {
                        required property var modelData
                        spacing: 6
                        rightPadding: 8
                        height: 20
                        Rectangle {
                            width: 10
                            height: 10
                            radius: 5
                            color: modelData.color
                            anchors.verticalCenter: parent.verticalCenter
                        }
                        Text {
                            text: modelData.label
                            textFormat: Text.PlainText
                            font.pixelSize: 14
                            color: page.colors.onSurface
                            anchors.verticalCenter: parent.verticalCenter
                        }
                    }
                    Row {
                        id: legendMeasure
                        visible: false
                        spacing: 4
                        Repeater {
                            model: analytics.sections
                            LegendItem {}
                        }
                    }
                    Flow {
                        objectName: "legend"
                        y: 2
                        width: Math.min(legendMeasure.implicitWidth, parent.width)
                        anchors.horizontalCenter: parent.horizontalCenter
                        // The last item's padding is not seen: centre what is.
                        anchors.horizontalCenterOffset: 4
                        spacing: 4
                        Repeater {
                            model: analytics.sections
                            LegendItem {}
                        }
                    }
                    PieChartItem {
                        objectName: "pieChart"
                        anchors.fill: parent
                        sections: analytics.sections
                        chartIndex: analytics.chartIndex
                        dark: page.colors.dark
                        Accessible.role: Accessible.Chart
                        Accessible.name: analytics.sections.map(s => s.label + " " + s.title).join(", ")
                    }
                }
            }
        }
    }
}
