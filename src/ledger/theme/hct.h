// Hue, chroma and tone: a colour space for building colour schemes. Hue and
// chroma are those of the CAM16 colour appearance model under fixed viewing
// conditions (a mid-grey background, an average surround); tone is CIE L*, so
// two colours' contrast follows from their tones alone.
#pragma once

#include <QtGlobal>

namespace ledger {

struct Hct
{
    double hue = 0;    // degrees, [0, 360)
    double chroma = 0; // 0 for greys; up to about 130 for the most vivid sRGB colours
    double tone = 0;   // CIE L*, 0 (black) to 100 (white)

    static Hct fromArgb(quint32 argb);
    // The sRGB colour (opaque) with this hue and tone and the chroma closest
    // to the one asked for that sRGB can show at that hue and tone.
    static quint32 toArgb(double hue, double chroma, double tone);
    quint32 toArgb() const { return toArgb(hue, chroma, tone); }
};

// CIE L* of an ARGB colour (alpha ignored).
double lstarFromArgb(quint32 argb);
// The relative luminance of an ARGB colour, 0 to 1.
double relativeLuminance(quint32 argb);
// The contrast ratio of two colours, 1 to 21.
double contrastRatio(quint32 a, quint32 b);

} // namespace ledger
