// Light and dark colour schemes from one seed colour: five tonal palettes
// (primary, secondary, tertiary, neutral, neutral variant) around the seed's
// hue, plus an error palette, and each role taken at a fixed tone of its
// palette. Colours are 32-bit ARGB values.
#pragma once

#include <QtGlobal>

namespace ledger {

// The colours of one hue and chroma at any tone (0 black .. 100 white).
class TonalPalette
{
public:
    TonalPalette(double hue, double chroma)
        : m_hue(hue)
        , m_chroma(chroma)
    {
    }
    quint32 tone(double t) const;
    double hue() const { return m_hue; }
    double chroma() const { return m_chroma; }

private:
    double m_hue;
    double m_chroma;
};

struct ColorScheme
{
    bool dark = false;
    quint32 primary = 0, onPrimary = 0, primaryContainer = 0, onPrimaryContainer = 0;
    quint32 secondary = 0, onSecondary = 0, secondaryContainer = 0, onSecondaryContainer = 0;
    quint32 tertiary = 0, onTertiary = 0, tertiaryContainer = 0, onTertiaryContainer = 0;
    quint32 error = 0, onError = 0, errorContainer = 0, onErrorContainer = 0;
    quint32 background = 0, onBackground = 0;
    quint32 surface = 0, onSurface = 0, surfaceVariant = 0, onSurfaceVariant = 0;
    quint32 outline = 0, outlineVariant = 0;
    quint32 shadow = 0, scrim = 0;
    quint32 inverseSurface = 0, onInverseSurface = 0, inversePrimary = 0;
    quint32 surfaceTint = 0;
    // The filled fields' background: the highest of the surface containers.
    quint32 surfaceContainerHighest = 0;

    // The scheme of a seed colour (its alpha is ignored). The same seed and
    // brightness always give the same scheme.
    static ColorScheme fromSeed(quint32 seedArgb, bool dark);

    bool operator==(const ColorScheme &) const = default;
};

} // namespace ledger
