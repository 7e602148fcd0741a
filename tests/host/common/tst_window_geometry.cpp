/*
 * Checks the window arithmetic without opening a window: first placement within a work area, then
 * the correction of a proposed resize. Both tests are table driven, and a row pairs the input with
 * the text that show makes of the result. Rect holds edges, not a size, while the expected text
 * holds position and size.
 */
#include "common/window_geometry.h"

#include <QTest>

Q_DECLARE_METATYPE(host::Rect)

namespace {
// One string such as "735,35 450x1010" lets a single comparison cover all four numbers and print
// them together on failure.
QByteArray show(int x, int y, int w, int h)
{
    return QByteArray::number(x) + "," + QByteArray::number(y) + " " + QByteArray::number(w) + "x" +
           QByteArray::number(h);
}
} // namespace

class TestWindowGeometry : public QObject
{
    Q_OBJECT
private slots:
    void place_data()
    {
        QTest::addColumn<unsigned>("dpi");
        QTest::addColumn<bool>("hasWorkArea");
        QTest::addColumn<host::Rect>("workArea");
        QTest::addColumn<QByteArray>("expected");

        QTest::newRow("96 dpi fits, centred")
            << 96u << true << host::Rect{0, 0, 1920, 1080} << show(735, 35, 450, 1010);
        QTest::newRow("96 dpi, work area off the origin")
            << 96u << true << host::Rect{1920, 40, 3840, 1080} << show(2655, 55, 450, 1010);
        // At scale 1.5 the size would be 675x1515; cut to 1040 high, the width is 675 * 1040 /
        // 1515 = 463, and x is (1920 - 463) / 2 = 728.
        QTest::newRow("144 dpi shrunk to the work area height")
            << 144u << true << host::Rect{0, 0, 1920, 1040} << show(728, 0, 463, 1040);
        QTest::newRow("too narrow: the width decides")
            << 96u << true << host::Rect{0, 0, 300, 2000} << show(0, 663, 300, 673);
        QTest::newRow("no monitor: scaled origin")
            << 144u << false << host::Rect{} << show(15, 15, 675, 1515);
    }
    void place()
    {
        QFETCH(unsigned, dpi);
        QFETCH(bool, hasWorkArea);
        QFETCH(host::Rect, workArea);
        QFETCH(QByteArray, expected);
        const auto p = host::placeWindow(10, 10, 450, 1010, dpi,
                                         hasWorkArea ? std::optional(workArea) : std::nullopt);
        QCOMPARE(show(p.x, p.y, p.width, p.height), expected);
    }

    void sizing_data()
    {
        QTest::addColumn<host::Rect>("proposed");
        QTest::addColumn<QByteArray>("expected");
        // Height 500 rises to 700, whose 6 : 13 width of 323 becomes an even 322. The centre (325,
        // 350) is kept, so left is 325 - 161 = 164 and top is 0.
        QTest::newRow("below the minimum height")
            << host::Rect{100, 100, 550, 600} << show(164, 0, 322, 700);
        QTest::newRow("1300 high") << host::Rect{0, 0, 450, 1300} << show(-75, 0, 600, 1300);
        QTest::newRow("odd height loses a pixel")
            << host::Rect{0, 0, 450, 1301} << show(-75, 0, 600, 1300);
        QTest::newRow("width alone changes nothing")
            << host::Rect{0, 0, 900, 1300} << show(150, 0, 600, 1300);
        // The horizontal midpoint is -1001 / 2 = -500, and -500 - 161 = -661; rounding down would
        // give -662.
        QTest::newRow("negative coordinates truncate toward zero")
            << host::Rect{-1000, -701, -1, -1} << show(-661, -701, 322, 700);
    }
    void sizing()
    {
        QFETCH(host::Rect, proposed);
        QFETCH(QByteArray, expected);
        const auto r = host::applySizingRule(proposed);
        QCOMPARE(show(r.left, r.top, r.width(), r.height()), expected);
    }
};

QTEST_APPLESS_MAIN(TestWindowGeometry)
#include "tst_window_geometry.moc"
