/*
 * Draws valued, coloured sections as a pie or a ring and glides from one set of values to the
 * next. New sections become the target while a progress value runs from 0 to 1; each step requests
 * a repaint, and painting mixes old and new values by that progress. The drawing is static and
 * works from its arguments alone. It takes its sizes from the same geometry computation that the
 * item uses to report its legend band, so the two agree.
 */
#include "pie_chart_item.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>
#include <algorithm>

namespace app {

namespace {
constexpr double kSectionGap = 2;
constexpr int kAnimationMs = 150;

// The gaps: a 2 px band along every border between two sections (none with
// fewer than two sections drawn).
QPainterPath sectionGaps(const QList<PieChartItem::Slice> &slices, double total,
                         const QPointF &centre, double radius)
{
    int drawn = 0;
    for (const PieChartItem::Slice &s : slices) {
        drawn += s.value > 0 ? 1 : 0;
    }
    QPainterPath gaps;
    if (drawn > 1) {
        double angle = 0;
        for (const PieChartItem::Slice &s : slices) {
            if (s.value <= 0) {
                continue;
            }
            // The band lies along the x axis from the origin; it is rotated there first and then
            // moved to the centre, since Qt applies the transform added last first. Each band sits
            // at the start of its section: values 1 and 3 give bands at 0 and 90 degrees. The
            // angles must add up exactly as in paintChart, or the gaps miss the borders.
            QPainterPath band;
            band.addRect(QRectF(0, -kSectionGap / 2, radius + 2, kSectionGap));
            QTransform turn;
            turn.translate(centre.x(), centre.y());
            turn.rotate(angle);
            gaps.addPath(turn.map(band));
            angle += s.value / total * 360;
        }
    }
    return gaps;
}
} // namespace

// A ring in 300 x 228 px: one legend row takes 26 + 2 px, height and diameter are 200, the radius
// is 84, the hole 46.2 and the titles 12. The 2 px margins take over from the factors in small
// charts, at a diameter under 25 or a radius under about 4.4. The floors at 0 keep a tiny area
// from giving negative sizes.
ChartGeometry ChartGeometry::compute(double width, double maxHeight, int chartIndex)
{
    ChartGeometry g;
    g.width = std::max(0.0, width);
    g.legendRows = g.width >= 260 ? 1 : 2;
    g.height = std::max(0.0, maxHeight - (g.legendRows * 20 + 6) - 2);
    g.diameter = std::min(g.width, g.height);
    g.radius = std::min(0.42 * g.diameter, std::max(0.0, g.diameter / 2 - 2));
    g.holeRadius = chartIndex == 0 ? 0 : std::min(0.55 * g.radius, std::max(0.0, g.radius - 2));
    g.titleSize = std::clamp(0.06 * g.diameter, 10.0, 14.0);
    return g;
}

PieChartItem::PieChartItem(QQuickItem *parent)
    : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
    m_animation.setDuration(kAnimationMs);
    m_animation.setEasingCurve(QEasingCurve::Linear);
    m_animation.setStartValue(0.0);
    m_animation.setEndValue(1.0);
    connect(&m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_progress = v.toDouble();
        update();
    });
}

void PieChartItem::setSections(const QVariantList &sections)
{
    m_sectionsVariant = sections;
    QList<Slice> slices;
    for (const QVariant &v : sections) {
        const QVariantMap map = v.toMap();
        slices.append(Slice{map.value(QStringLiteral("value")).toDouble(),
                            map.value(QStringLiteral("color")).value<QColor>(),
                            map.value(QStringLiteral("title")).toString()});
    }
    setSlices(slices);
    emit sectionsChanged();
}

void PieChartItem::setSlices(const QList<Slice> &slices)
{
    // A change of values with the same sections glides over 150 ms.
    if (m_animated && !m_slices.isEmpty() && slices.size() == m_slices.size()) {
        // Must come before m_slices and m_progress change, as it reads both: a glide from 10 to 20
        // interrupted at 15 continues from 15.
        m_from = shownSlices();
        m_slices = slices;
        m_progress = 0;
        m_animation.stop();
        m_animation.start();
    } else {
        m_animation.stop();
        m_slices = slices;
        m_progress = 1;
    }
    update();
}

void PieChartItem::setChartIndex(int index)
{
    if (m_chartIndex != index) {
        m_chartIndex = index;
        emit chartIndexChanged();
        update();
    }
}

void PieChartItem::setDark(bool dark)
{
    if (m_dark != dark) {
        m_dark = dark;
        emit darkChanged();
        update();
    }
}

void PieChartItem::setAnimated(bool animated)
{
    // Read when new slices are set, so a glide already under way runs to its end.
    if (m_animated != animated) {
        m_animated = animated;
        emit animatedChanged();
    }
}

ChartGeometry PieChartItem::chartGeometry() const
{
    return ChartGeometry::compute(width(), height(), m_chartIndex);
}

void PieChartItem::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickPaintedItem::geometryChange(newGeometry, oldGeometry);
    // The legend properties depend on the size alone, so a mere move sends no signal.
    if (newGeometry.size() != oldGeometry.size()) {
        emit geometryChanged();
    }
}

QList<PieChartItem::Slice> PieChartItem::shownSlices() const
{
    // m_from keeps the values of the last glide after it ends, so it counts only while the
    // progress is below 1.
    if (m_progress >= 1 || m_from.size() != m_slices.size()) {
        return m_slices;
    }
    QList<Slice> shown = m_slices;
    for (qsizetype i = 0; i < shown.size(); ++i) {
        shown[i].value = m_from[i].value + (m_slices[i].value - m_from[i].value) * m_progress;
    }
    return shown;
}

void PieChartItem::paint(QPainter *painter)
{
    paintChart(painter, size(), shownSlices(), m_chartIndex, m_dark);
}

void PieChartItem::paintChart(QPainter *painter, const QSizeF &area, const QList<Slice> &slices,
                              int chartIndex, bool dark)
{
    const ChartGeometry g = ChartGeometry::compute(area.width(), area.height(), chartIndex);
    double total = 0;
    for (const Slice &s : slices) {
        // Negative values count as nothing here and are skipped below, so the drawn sweeps add up
        // to 360 degrees.
        total += std::max(0.0, s.value);
    }
    if (g.diameter <= 0 || g.radius <= 0 || !(total > 0)) {
        return;
    }
    const QRectF square((g.width - g.diameter) / 2, g.chartTop() + (g.height - g.diameter) / 2,
                        g.diameter, g.diameter);
    const QPointF centre = square.center();
    const QRectF outer(centre.x() - g.radius, centre.y() - g.radius, 2 * g.radius, 2 * g.radius);
    const QRectF inner(centre.x() - g.holeRadius, centre.y() - g.holeRadius, 2 * g.holeRadius,
                       2 * g.holeRadius);

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setClipRect(square);
    painter->setPen(Qt::NoPen);

    const QPainterPath gaps = sectionGaps(slices, total, centre, g.radius);

    // Angles grow clockwise from 3 o'clock (Qt's arcs run the other way).
    double start = 0;
    QFont font = painter->font();
    font.setBold(true);
    font.setPixelSize(std::max(1, qRound(g.titleSize)));
    QList<std::pair<QPointF, QString>> titles;
    for (const Slice &s : slices) {
        if (s.value <= 0) {
            continue;
        }
        const double sweep = s.value / total * 360;
        QPainterPath path;
        if (g.holeRadius > 0) {
            // Runs clockwise along the outer edge, then back along the hole, which makes the
            // outline a closed piece of the ring.
            path.arcMoveTo(outer, -start);
            path.arcTo(outer, -start, -sweep);
            path.arcTo(inner, -(start + sweep), sweep);
            path.closeSubpath();
        } else {
            path.moveTo(centre);
            path.arcTo(outer, -start, -sweep);
            path.closeSubpath();
        }
        if (!gaps.isEmpty()) {
            // Cutting the gaps out, instead of painting lines over the sections, lets whatever
            // lies behind the chart show through.
            path = path.subtracted(gaps);
        }
        painter->fillPath(path, s.color);
        const double middle = qDegreesToRadians(start + sweep / 2);
        const double at = (g.holeRadius + g.radius) / 2;
        // Titles are collected and drawn after the last fill, so no later section can cover one.
        titles.append({centre + QPointF(at * std::cos(middle), at * std::sin(middle)), s.title});
        start += sweep;
    }
    painter->setFont(font);
    painter->setPen(dark ? Qt::white : Qt::black);
    for (const auto &[point, title] : titles) {
        if (title.isEmpty()) {
            continue;
        }
        const QRectF box(point.x() - 50, point.y() - 20, 100, 40);
        painter->drawText(box, Qt::AlignCenter, title);
    }
    painter->restore();
}

} // namespace app
