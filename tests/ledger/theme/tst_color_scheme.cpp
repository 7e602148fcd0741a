// Colour schemes from a seed: the colour space against known values, exact
// tones, the order of tones in light and dark schemes, and text contrast.
#include "ledger/theme/color_scheme.h"
#include "ledger/theme/hct.h"

#include <QTest>
#include <vector>

using ledger::ColorScheme;
using ledger::contrastRatio;
using ledger::Hct;
using ledger::lstarFromArgb;

// The macro specialises a Qt template, so it has to stay outside any namespace.
Q_DECLARE_METATYPE(ledger::ColorScheme)

namespace {

// Holds pointers to members rather than colours, so one table serves each scheme: schemes() reads
// the actual values with s->*pair.text and s->*pair.back.
struct TextPair
{
    const char *name;
    quint32 ColorScheme::*text;
    quint32 ColorScheme::*back;
};

// The first role is the text, the second its ground. The last two rows use primary and error as
// text, although earlier rows use them as grounds, so these two are bound from both sides.
// schemes() holds each row to 4.5:1, so a pair meant only for large text or icons doesn't belong
// here. A new text role is checked only once it has a row.
const std::vector<TextPair> kTextPairs = {
    {"onPrimary", &ColorScheme::onPrimary, &ColorScheme::primary},
    {"onPrimaryContainer", &ColorScheme::onPrimaryContainer, &ColorScheme::primaryContainer},
    {"onSecondary", &ColorScheme::onSecondary, &ColorScheme::secondary},
    {"onSecondaryContainer", &ColorScheme::onSecondaryContainer, &ColorScheme::secondaryContainer},
    {"onTertiary", &ColorScheme::onTertiary, &ColorScheme::tertiary},
    {"onTertiaryContainer", &ColorScheme::onTertiaryContainer, &ColorScheme::tertiaryContainer},
    {"onError", &ColorScheme::onError, &ColorScheme::error},
    {"onErrorContainer", &ColorScheme::onErrorContainer, &ColorScheme::errorContainer},
    {"onBackground", &ColorScheme::onBackground, &ColorScheme::background},
    {"onSurface", &ColorScheme::onSurface, &ColorScheme::surface},
    {"onSurfaceVariant", &ColorScheme::onSurfaceVariant, &ColorScheme::surfaceVariant},
    {"onInverseSurface", &ColorScheme::onInverseSurface, &ColorScheme::inverseSurface},
    {"primary on surface", &ColorScheme::primary, &ColorScheme::surface},
    {"error on surface", &ColorScheme::error, &ColorScheme::surface},
};

} // namespace

class TestColorScheme : public QObject
{
    Q_OBJECT

private slots:
    void knownColours_data()
    {
        QTest::addColumn<quint32>("argb");
        QTest::addColumn<double>("hue");
        QTest::addColumn<double>("chroma");
        QTest::addColumn<double>("tone");
        // Reference values of these colours under the standard viewing conditions.
        QTest::newRow("red") << 0xffff0000u << 27.41 << 113.36 << 53.24;
        QTest::newRow("green") << 0xff00ff00u << 142.14 << 108.41 << 87.74;
        QTest::newRow("blue") << 0xff0000ffu << 282.79 << 87.23 << 32.30;
        // Even white has a small chroma in this colour space, so its hue is compared too. The tone
        // is written 100.0 because a plain 100 would be an int and not match the double column.
        QTest::newRow("white") << 0xffffffffu << 209.49 << 2.87 << 100.0;
    }

    void knownColours()
    {
        QFETCH(quint32, argb);
        QFETCH(double, hue);
        QFETCH(double, chroma);
        QFETCH(double, tone);
        const Hct hct = Hct::fromArgb(argb);
        // A plain difference is enough because the expected hues, 27.41 to 282.79, lie far from
        // the 0/360 seam. A row near the seam would need std::remainder, as in the next test.
        QVERIFY2(std::abs(hct.hue - hue) < 0.5, qPrintable(QString::number(hct.hue)));
        QVERIFY2(std::abs(hct.chroma - chroma) < 0.5, qPrintable(QString::number(hct.chroma)));
        QVERIFY2(std::abs(hct.tone - tone) < 0.05, qPrintable(QString::number(hct.tone)));
        // And back: a colour sRGB can show comes back as itself.
        QCOMPARE(Hct::toArgb(hct.hue, hct.chroma, hct.tone), argb);
    }

    // Solves 7 hues by 8 tones by 3 chromas, 168 colours, and measures each result again with
    // fromArgb. The loops have no data rows, so the text in where is what identifies a failing
    // case.
    void solvedColoursHaveTheirToneAndKeepTheirHue()
    {
        for (double hue : {0.0, 27.0, 90.0, 142.0, 200.0, 282.0, 330.0}) {
            for (double tone : {5.0, 10.0, 20.0, 40.0, 50.0, 80.0, 90.0, 99.0}) {
                // A chroma of 200 is more than sRGB can show at any hue. It makes the solver give
                // up chroma while hue and tone still have to hold.
                for (double chroma : {8.0, 36.0, 200.0}) {
                    const quint32 argb = Hct::toArgb(hue, chroma, tone);
                    const Hct back = Hct::fromArgb(argb);
                    const QString where = QString("h %1 c %2 t %3 -> %4 (h %5 c %6 t %7)")
                                              .arg(hue)
                                              .arg(chroma)
                                              .arg(tone)
                                              .arg(argb, 8, 16)
                                              .arg(back.hue)
                                              .arg(back.chroma)
                                              .arg(back.tone);
                    // 8-bit channels limit precision, most at dark tones.
                    QVERIFY2(std::abs(back.tone - tone) < 0.5, qPrintable(where));
                    // Bounded from above only: a request for 200 may come back far lower, but a
                    // request for 8 must not come back above 10.
                    QVERIFY2(back.chroma <= chroma + 2.0, qPrintable(where));
                    // Near grey, one step in a channel can swing the hue widely, so hue is
                    // compared only for clearly coloured results.
                    if (back.chroma > 10.0) {
                        // The remainder takes the short way round the circle: asked for 0 and
                        // given 359, it yields -1, a distance of 1 and not 359.
                        const double dh = std::abs(std::remainder(back.hue - hue, 360.0));
                        QVERIFY2(dh < 3.0, qPrintable(where));
                    }
                }
            }
        }
    }

    void schemes_data()
    {
        QTest::addColumn<quint32>("seed");
        QTest::newRow("teal") << 0xff009688u;
        QTest::newRow("white") << 0xffffffffu;
        QTest::newRow("black") << 0xff000000u;
        QTest::newRow("orange") << 0xffff9800u;
        QTest::newRow("deep blue") << 0xff0d47a1u;
        QTest::newRow("pure yellow") << 0xffffff00u;
        // The one seed whose alpha is not ff, so only here does OR-ing in 0xff000000 below change
        // the argument.
        QTest::newRow("transparent red") << 0x00ff0000u;
    }

    void schemes()
    {
        QFETCH(quint32, seed);
        const ColorScheme light = ColorScheme::fromSeed(seed, false);
        const ColorScheme dark = ColorScheme::fromSeed(seed, true);

        // Deterministic, and alpha plays no part.
        QCOMPARE(ColorScheme::fromSeed(seed, false), light);
        // The dark scheme was built from the seed as given, so equality here shows that alpha had
        // no effect on it.
        QCOMPARE(ColorScheme::fromSeed(seed | 0xff000000u, true), dark);
        QVERIFY(!light.dark);
        QVERIFY(dark.dark);

        // Tone order: light schemes put dark text on light grounds, dark ones the reverse.
        auto tone = [](quint32 c) { return lstarFromArgb(c); };
        QVERIFY(tone(light.primary) < tone(light.onPrimary));
        QVERIFY(tone(dark.primary) > tone(dark.onPrimary));
        QVERIFY(tone(light.primaryContainer) > tone(light.onPrimaryContainer));
        QVERIFY(tone(dark.primaryContainer) < tone(dark.onPrimaryContainer));
        QVERIFY(tone(light.surface) > tone(light.onSurface));
        QVERIFY(tone(dark.surface) < tone(dark.onSurface));
        // Tones run from 0 for black to 100 for white, so both grounds must sit close to their end
        // of the scale.
        QVERIFY(tone(light.background) > 95 && tone(dark.background) < 15);
        QVERIFY(tone(light.primary) < tone(dark.primary));
        QVERIFY(tone(light.inverseSurface) < tone(light.surface));
        QVERIFY(tone(dark.inverseSurface) > tone(dark.surface));
        QCOMPARE(light.surfaceTint, light.primary);
        // An inverse surface has the opposite brightness, so the accent on it is the primary of
        // the opposite scheme.
        QCOMPARE(light.inversePrimary, dark.primary);

        // Every opaque, and text roles readable on their grounds.
        for (const ColorScheme *s : {&light, &dark}) {
            for (const TextPair &pair : kTextPairs) {
                // ->* binds tighter than >>, so this shifts the colour that was read, leaving its
                // alpha byte.
                QCOMPARE(s->*pair.text >> 24, 0xffu);
                const double ratio = contrastRatio(s->*pair.text, s->*pair.back);
                QVERIFY2(ratio >= 4.5, qPrintable(QString("%1 %2: %3")
                                                      .arg(s->dark ? "dark" : "light")
                                                      .arg(pair.name)
                                                      .arg(ratio)));
            }
        }
    }

    void differentSeedsGiveDifferentPrimaries()
    {
        const ColorScheme teal = ColorScheme::fromSeed(0xff009688u, false);
        const ColorScheme red = ColorScheme::fromSeed(0xfff44336u, false);
        QVERIFY(teal.primary != red.primary);
        // The primary keeps the seed's hue.
        const double dh = std::abs(std::remainder(
            Hct::fromArgb(teal.primary).hue - Hct::fromArgb(0xff009688u).hue, 360.0));
        // The same 3 degree tolerance as for solved colours, since the primary is also rounded to
        // 8-bit channels.
        QVERIFY(dh < 3.0);
    }
};

// Runs on a QCoreApplication without a display, which is enough because the colours are plain
// integers. The moc include below is needed because the Q_OBJECT class is defined in this source
// file.
QTEST_GUILESS_MAIN(TestColorScheme)
#include "tst_color_scheme.moc"
