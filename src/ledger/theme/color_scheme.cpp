#include "ledger/theme/color_scheme.h"

#include "ledger/theme/hct.h"

#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <cmath>

namespace ledger {

quint32 TonalPalette::tone(double t) const
{
    return Hct::toArgb(m_hue, m_chroma, t);
}

namespace {

// Palette chromas of a calm scheme: the seed's hue carries the primary
// colours; secondary is a muted twin; tertiary turns a sixth of the wheel.
constexpr double kPrimaryChroma = 36.0;
constexpr double kSecondaryChroma = 16.0;
constexpr double kTertiaryChroma = 24.0;
constexpr double kTertiaryHueShift = 60.0;
constexpr double kNeutralChroma = 6.0;
constexpr double kNeutralVariantChroma = 8.0;
constexpr double kErrorHue = 25.0;
constexpr double kErrorChroma = 84.0;

// Tones of one role in the light and the dark scheme.
struct Tones
{
    double light;
    double dark;
    double pick(bool dark) const { return dark ? this->dark : light; }
};

constexpr Tones kAccent{40, 80};
constexpr Tones kOnAccent{100, 20};
constexpr Tones kContainer{90, 30};
constexpr Tones kOnContainer{10, 90};

ColorScheme schemeOf(quint32 seedArgb, bool dark);

// Every page, dialog and theme object of an account asks for its scheme, and
// each scheme is some forty colour-space conversions: a screen opening asks
// for a handful of the same few. The schemes already made are kept (few:
// the app's, the home page's and one per account seed and brightness).
class SchemeCache
{
public:
    ColorScheme get(quint32 seedArgb, bool dark)
    {
        const quint64 key = (quint64(seedArgb | 0xff000000u) << 1) | quint64(dark);
        QMutexLocker lock(&m_mutex);
        if (const auto found = m_schemes.constFind(key); found != m_schemes.cend()) {
            return *found;
        }
        if (m_schemes.size() >= kMostKept) {
            m_schemes.clear();
        }
        return *m_schemes.insert(key, schemeOf(seedArgb, dark));
    }

private:
    static constexpr qsizetype kMostKept = 256;
    QMutex m_mutex;
    QHash<quint64, ColorScheme> m_schemes;
};

} // namespace

ColorScheme ColorScheme::fromSeed(quint32 seedArgb, bool dark)
{
    static SchemeCache cache;
    return cache.get(seedArgb, dark);
}

namespace {

ColorScheme schemeOf(quint32 seedArgb, bool dark)
{
    const Hct seed = Hct::fromArgb(seedArgb | 0xff000000u);
    const TonalPalette primary(seed.hue, kPrimaryChroma);
    const TonalPalette secondary(seed.hue, kSecondaryChroma);
    const TonalPalette tertiary(std::fmod(seed.hue + kTertiaryHueShift, 360.0), kTertiaryChroma);
    const TonalPalette neutral(seed.hue, kNeutralChroma);
    const TonalPalette neutralVariant(seed.hue, kNeutralVariantChroma);
    const TonalPalette errorPalette(kErrorHue, kErrorChroma);

    ColorScheme s;
    s.dark = dark;
    auto accent = [dark](const TonalPalette &p, quint32 &role, quint32 &onRole, quint32 &container,
                         quint32 &onContainer) {
        role = p.tone(kAccent.pick(dark));
        onRole = p.tone(kOnAccent.pick(dark));
        container = p.tone(kContainer.pick(dark));
        onContainer = p.tone(kOnContainer.pick(dark));
    };
    accent(primary, s.primary, s.onPrimary, s.primaryContainer, s.onPrimaryContainer);
    accent(secondary, s.secondary, s.onSecondary, s.secondaryContainer, s.onSecondaryContainer);
    accent(tertiary, s.tertiary, s.onTertiary, s.tertiaryContainer, s.onTertiaryContainer);
    accent(errorPalette, s.error, s.onError, s.errorContainer, s.onErrorContainer);

    s.background = neutral.tone(dark ? 10 : 99);
    s.onBackground = neutral.tone(dark ? 90 : 10);
    s.surface = neutral.tone(dark ? 10 : 99);
    s.onSurface = neutral.tone(dark ? 90 : 10);
    s.surfaceVariant = neutralVariant.tone(dark ? 30 : 90);
    s.onSurfaceVariant = neutralVariant.tone(dark ? 80 : 30);
    s.outline = neutralVariant.tone(dark ? 60 : 50);
    s.outlineVariant = neutralVariant.tone(dark ? 30 : 80);
    s.shadow = neutral.tone(0);
    s.scrim = neutral.tone(0);
    s.inverseSurface = neutral.tone(dark ? 90 : 20);
    s.onInverseSurface = neutral.tone(dark ? 20 : 95);
    s.inversePrimary = primary.tone(dark ? 40 : 80);
    s.surfaceTint = s.primary;
    s.surfaceContainerHighest = neutral.tone(dark ? 22 : 90);
    return s;
}

} // namespace

} // namespace ledger
