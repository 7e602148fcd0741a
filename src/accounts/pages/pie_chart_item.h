// The analytics chart: a pie (or a ring with a centre hole) of sections,
// 2 px apart without borders, each titled with its share halfway between its
// inner and outer edge. Painted in C++: the gaps and the centred titles are
// what a stock chart cannot draw, and a painted item can be tested by
// painting into an image.
#pragma once

#include <QColor>
#include <QList>
#include <QQuickPaintedItem>
#include <QVariantAnimation>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace app {

// Where the chart goes inside the chart card's content area (width x
// maxHeight, inside the card's margins).
struct ChartGeometry
{
    double width = 0;      // the available width, at least 0
    int legendRows = 1;    // rows of legend reserved: 1 from 260 px up, else 2
    double height = 0;     // left for the chart below the legend
    double diameter = 0;   // the chart's square
    double radius = 0;     // the sections' outer radius
    double holeRadius = 0; // 0 for the pie
    double titleSize = 10; // the share titles' font size

    // The reserved legend band and the 2 px below it.
    [[nodiscard]] double legendHeight() const { return legendRows * 20 + 6; }
    [[nodiscard]] double chartTop() const { return legendHeight() + 2; }

    [[nodiscard]] static ChartGeometry compute(double width, double maxHeight, int chartIndex);
};

class PieChartItem : public QQuickPaintedItem
{
    Q_OBJECT
    QML_ELEMENT
    // {value, color, title} maps, in drawing order (clockwise from 3 o'clock).
    Q_PROPERTY(QVariantList sections READ sections WRITE setSections NOTIFY sectionsChanged)
    Q_PROPERTY(int chartIndex READ chartIndex WRITE setChartIndex NOTIFY chartIndexChanged)
    // Titles are white on a dark scheme, black on a light one.
    Q_PROPERTY(bool dark READ dark WRITE setDark NOTIFY darkChanged)
    Q_PROPERTY(bool animated READ animated WRITE setAnimated NOTIFY animatedChanged)
    Q_PROPERTY(int legendRows READ legendRows NOTIFY geometryChanged)
    Q_PROPERTY(double legendHeight READ legendHeight NOTIFY geometryChanged)
public:
    struct Slice
    {
        double value = 0;
        QColor color;
        QString title;
    };

    explicit PieChartItem(QQuickItem *parent = nullptr);

    [[nodiscard]] QVariantList sections() const { return m_sectionsVariant; }
    void setSections(const QVariantList &sections);
    void setSlices(const QList<Slice> &slices);
    [[nodiscard]] int chartIndex() const { return m_chartIndex; }
    void setChartIndex(int index);
    [[nodiscard]] bool dark() const { return m_dark; }
    void setDark(bool dark);
    [[nodiscard]] bool animated() const { return m_animated; }
    void setAnimated(bool animated);
    [[nodiscard]] ChartGeometry chartGeometry() const;
    [[nodiscard]] int legendRows() const { return chartGeometry().legendRows; }
    [[nodiscard]] double legendHeight() const { return chartGeometry().legendHeight(); }

    void paint(QPainter *painter) override;
    // Paints the chart of an area of the given size (tests, other painters).
    static void paintChart(QPainter *painter, const QSizeF &area, const QList<Slice> &slices,
                           int chartIndex, bool dark);

signals:
    void sectionsChanged();
    void chartIndexChanged();
    void darkChanged();
    void animatedChanged();
    void geometryChanged();

protected:
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;

private:
    QList<Slice> shownSlices() const;

    QVariantList m_sectionsVariant;
    QList<Slice> m_slices;
    QList<Slice> m_from;
    QVariantAnimation m_animation;
    double m_progress = 1;
    int m_chartIndex = 0;
    bool m_dark = false;
    bool m_animated = true;
};

} // namespace app
