/*
 * Converts opaque sRGB colours to hue, chroma and tone and back, with hue and chroma taken from
 * CAM16 and tone being CIE L*. Going in, a colour passes through linear RGB and XYZ to the
 * appearance model. Coming back there is no direct formula: a lightness J is searched for that
 * gives the tone's luminance, and chroma is lowered until sRGB can show the result. Linear RGB and
 * XYZ run 0..100 and hues are in degrees. Both directions share one set of viewing conditions. The
 * luminance and contrast helpers need only the Y row.
 */
#include "ledger/theme/hct.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace ledger {

namespace {

using Vec3 = std::array<double, 3>;
using Mat3 = std::array<Vec3, 3>;

constexpr double kPi = std::numbers::pi;

Vec3 mul(const Mat3 &m, const Vec3 &v)
{
    return {m[0][0] * v[0] + m[0][1] * v[1] + m[0][2] * v[2],
            m[1][0] * v[0] + m[1][1] * v[1] + m[1][2] * v[2],
            m[2][0] * v[0] + m[2][1] * v[1] + m[2][2] * v[2]};
}

// Adjugate divided by the determinant, which must not be zero. The cofactors are already
// transposed as written, so their order matters.
Mat3 inverse(const Mat3 &m)
{
    const double a = m[0][0], b = m[0][1], c = m[0][2];
    const double d = m[1][0], e = m[1][1], f = m[1][2];
    const double g = m[2][0], h = m[2][1], i = m[2][2];
    const double det = a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
    return {{{(e * i - f * h) / det, (c * h - b * i) / det, (b * f - c * e) / det},
             {(f * g - d * i) / det, (a * i - c * g) / det, (c * d - a * f) / det},
             {(d * h - e * g) / det, (b * g - a * h) / det, (a * e - b * d) / det}}};
}

// Linear sRGB (0..100) to CIE XYZ under D65, and back.
constexpr Mat3 kSrgbToXyz = {{{0.41233895, 0.35762064, 0.18051042},
                              {0.2126, 0.7152, 0.0722},
                              {0.01932141, 0.11916382, 0.95034478}}};
// Derived from the forward matrix, so a round trip differs only by rounding.
const Mat3 kXyzToSrgb = inverse(kSrgbToXyz);

// CIE XYZ to the CAM16 cone space.
constexpr Mat3 kXyzToCam16 = {{{0.401288, 0.650173, -0.051461},
                               {-0.250268, 1.204414, 0.045854},
                               {-0.002079, 0.048952, 0.953127}}};
const Mat3 kCam16ToXyz = inverse(kXyzToCam16);

constexpr Vec3 kWhiteD65 = {95.047, 100.0, 108.883};

// Maps 0..255 to 0..100. Channel 10 (0.039) takes the straight segment and gives about 0.30;
// channel 11 (0.043) is the first on the power curve.
double linearize(int channel)
{
    const double c = channel / 255.0;
    return 100.0 * (c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4));
}

int delinearize(double linear)
{
    // The clamp absorbs the small overshoot linearRgbAt accepts, so -0.01 becomes 0. A linear 50
    // ends as channel 188.
    const double c = std::clamp(linear / 100.0, 0.0, 1.0);
    const double v = c <= 0.0031308 ? c * 12.92 : 1.055 * std::pow(c, 1.0 / 2.4) - 0.055;
    return std::clamp(int(std::lround(v * 255.0)), 0, 255);
}

Vec3 linearRgb(quint32 argb)
{
    return {linearize(int((argb >> 16) & 0xff)), linearize(int((argb >> 8) & 0xff)),
            linearize(int(argb & 0xff))};
}

quint32 argbFromLinear(const Vec3 &rgb)
{
    return 0xff000000u | (quint32(delinearize(rgb[0])) << 16) |
           (quint32(delinearize(rgb[1])) << 8) | quint32(delinearize(rgb[2]));
}

// Cube root with a straight segment near black. The branches meet at t = 216/24389, where both
// give 6/29.
double labF(double t)
{
    constexpr double e = 216.0 / 24389.0;
    constexpr double k = 24389.0 / 27.0;
    return t > e ? std::cbrt(t) : (k * t + 16.0) / 116.0;
}

double labInvF(double ft)
{
    constexpr double e = 216.0 / 24389.0;
    constexpr double k = 24389.0 / 27.0;
    const double cube = ft * ft * ft;
    return cube > e ? cube : (116.0 * ft - 16.0) / k;
}

// L* 50 gives (66/116)^3, about 0.184, so Y is about 18.4; L* 0 takes the straight segment and
// gives exactly 0.
double yFromLstar(double lstar)
{
    return 100.0 * labInvF((lstar + 16.0) / 116.0);
}

double lstarFromY(double y)
{
    return 116.0 * labF(y / 100.0) - 16.0;
}

double signum(double x)
{
    return x < 0 ? -1.0 : (x > 0 ? 1.0 : 0.0);
}

// The fixed viewing conditions: D65 white, a background of L* 50, an adapting
// luminance of a 200 lux room, an average surround.
struct ViewingConditions
{
    double n, aw, nbb, ncb, c, nc, fl, flRoot, z;
    Vec3 rgbD;

    ViewingConditions()
    {
        // About 63.7 * 0.184 = 11.7.
        const double adaptingLuminance = (200.0 / kPi) * yFromLstar(50.0) / 100.0;
        const double backgroundY = yFromLstar(50.0);
        const double f = 1.0; // average surround
        c = 0.69;
        nc = f;
        const Vec3 rgbW = mul(kXyzToCam16, kWhiteD65);
        // About 0.845 here: adaptation to the white is partial, so the factors below lie between 1
        // (none) and 100 / rgbW (full).
        const double d = std::clamp(
            f * (1.0 - (1.0 / 3.6) * std::exp((-adaptingLuminance - 42.0) / 92.0)), 0.0, 1.0);
        for (int i = 0; i < 3; ++i) {
            rgbD[i] = d * (100.0 / rgbW[i]) + 1.0 - d;
        }
        const double k = 1.0 / (5.0 * adaptingLuminance + 1.0);
        const double k4 = k * k * k * k;
        const double k4F = 1.0 - k4;
        // k4 is tiny at this luminance, so the second term dominates and fl comes to about 0.39.
        fl = k4 * adaptingLuminance + 0.1 * k4F * k4F * std::cbrt(5.0 * adaptingLuminance);
        flRoot = std::pow(fl, 0.25);
        n = backgroundY / kWhiteD65[1];
        z = 1.48 + std::sqrt(n);
        nbb = 0.725 / std::pow(n, 0.2);
        ncb = nbb;
        Vec3 adapted;
        for (int i = 0; i < 3; ++i) {
            const double p = std::pow(fl * rgbD[i] * rgbW[i] / 100.0, 0.42);
            adapted[i] = 400.0 * p / (p + 27.13);
        }
        // The achromatic response of white itself. cam16FromXyz divides by it, which puts white at
        // J = 100, so both must weight the cones alike.
        aw = (2.0 * adapted[0] + adapted[1] + 0.05 * adapted[2]) * nbb;
    }
};

const ViewingConditions &viewing()
{
    // Built once, on first use; C++ makes that initialisation thread-safe.
    static const ViewingConditions vc;
    return vc;
}

struct Cam16
{
    double j, chroma, hue;
};

Cam16 cam16FromXyz(const Vec3 &xyz)
{
    const ViewingConditions &vc = viewing();
    const Vec3 rgbC = mul(kXyzToCam16, xyz);
    Vec3 a{};
    for (int i = 0; i < 3; ++i) {
        const double d = vc.rgbD[i] * rgbC[i];
        // The magnitude is compressed and the sign put back after, since pow of a negative base
        // with this exponent is NaN.
        const double p = std::pow(vc.fl * std::abs(d) / 100.0, 0.42);
        a[i] = signum(d) * 400.0 * p / (p + 27.13);
    }
    const double ca = (11.0 * a[0] - 12.0 * a[1] + a[2]) / 11.0;
    const double cb = (a[0] + a[1] - 2.0 * a[2]) / 9.0;
    const double u = (20.0 * a[0] + 20.0 * a[1] + 21.0 * a[2]) / 20.0;
    const double p2 = (40.0 * a[0] + 20.0 * a[1] + a[2]) / 20.0;
    double hue = std::atan2(cb, ca) * 180.0 / kPi;
    // atan2 ends at 180 degrees either way, so a hue of -30 becomes 330.
    if (hue < 0) {
        hue += 360.0;
    } else if (hue >= 360.0) {
        hue -= 360.0;
    }
    const double ac = p2 * vc.nbb;
    const double j = 100.0 * std::pow(ac / vc.aw, vc.c * vc.z);
    // Adding 360 does not change the cosine below, which is why xyzFromCam16 can use the hue as it
    // is.
    const double huePrime = hue < 20.14 ? hue + 360.0 : hue;
    const double eHue = 0.25 * (std::cos(huePrime * kPi / 180.0 + 2.0) + 3.8);
    const double p1 = 50000.0 / 13.0 * eHue * vc.nc * vc.ncb;
    // The 0.305 keeps the divisor above zero for black, where u is 0.
    const double t = p1 * std::hypot(ca, cb) / (u + 0.305);
    const double alpha = std::pow(t, 0.9) * std::pow(1.64 - std::pow(0.29, vc.n), 0.73);
    return {j, alpha * std::sqrt(j / 100.0), hue};
}

Vec3 xyzFromCam16(double j, double chroma, double hueDegrees)
{
    const ViewingConditions &vc = viewing();
    // Avoids dividing by zero at J = 0. An alpha of 0 makes t and gamma 0, which leaves a colour
    // without hue.
    const double alpha = (chroma == 0.0 || j == 0.0) ? 0.0 : chroma / std::sqrt(j / 100.0);
    const double t = std::pow(alpha / std::pow(1.64 - std::pow(0.29, vc.n), 0.73), 1.0 / 0.9);
    const double h = hueDegrees * kPi / 180.0;
    const double eHue = 0.25 * (std::cos(h + 2.0) + 3.8);
    const double ac = vc.aw * std::pow(j / 100.0, 1.0 / (vc.c * vc.z));
    const double p1 = eHue * (50000.0 / 13.0) * vc.nc * vc.ncb;
    const double p2 = ac / vc.nbb;
    const double hSin = std::sin(h);
    const double hCos = std::cos(h);
    // Solves the forward formula for t, with the hue's direction known, for the length of the (a,
    // b) vector.
    const double gamma = 23.0 * (p2 + 0.305) * t / (23.0 * p1 + 11.0 * t * hCos + 108.0 * t * hSin);
    const double a = gamma * hCos;
    const double b = gamma * hSin;
    const Vec3 adapted = {(460.0 * p2 + 451.0 * a + 288.0 * b) / 1403.0,
                          (460.0 * p2 - 891.0 * a - 261.0 * b) / 1403.0,
                          (460.0 * p2 - 220.0 * a - 6300.0 * b) / 1403.0};
    Vec3 rgbF{};
    for (int i = 0; i < 3; ++i) {
        // Undoes x = 400p / (p + 27.13). A response beyond 400 has no inverse and would give a
        // negative quotient; the max makes it 0 so that pow does not return NaN.
        const double base =
            std::max(0.0, 27.13 * std::abs(adapted[i]) / (400.0 - std::abs(adapted[i])));
        const double c = signum(adapted[i]) * (100.0 / vc.fl) * std::pow(base, 1.0 / 0.42);
        rgbF[i] = c / vc.rgbD[i];
    }
    return mul(kCam16ToXyz, rgbF);
}

// Linear sRGB (0..100) of the CAM16 colour with this hue and chroma whose
// luminance is y, or false when sRGB cannot show it.
bool linearRgbAt(double hue, double chroma, double y, Vec3 &out)
{
    // Luminance grows with J at fixed hue and chroma: bisect J.
    double lo = 0.0;
    double hi = 100.0;
    Vec3 xyz{};
    // Forty halvings narrow J to about 1e-10; xyz keeps the last midpoint tried.
    for (int i = 0; i < 40; ++i) {
        const double j = (lo + hi) / 2.0;
        xyz = xyzFromCam16(j, chroma, hue);
        if (xyz[1] < y) {
            lo = j;
        } else {
            hi = j;
        }
    }
    // The bisection ends somewhere even if no J reaches y, so the result is checked: within 0.1
    // for y = 50, within 0.002 for y up to 1.
    if (std::abs(xyz[1] - y) > 0.002 * std::max(y, 1.0)) {
        return false;
    }
    // Written even when the range check then fails, so callers may use it only after a true
    // result.
    out = mul(kXyzToSrgb, xyz);
    constexpr double kSlack = 0.01; // of 100
    return std::all_of(out.begin(), out.end(),
                       [](double v) { return v >= -kSlack && v <= 100.0 + kSlack; });
}

} // namespace

Hct Hct::fromArgb(quint32 argb)
{
    const Vec3 xyz = mul(kSrgbToXyz, linearRgb(argb));
    const Cam16 cam = cam16FromXyz(xyz);
    // The Y row sums to 1, so white has Y = 100 and tone 100.
    return {cam.hue, cam.chroma, lstarFromY(xyz[1])};
}

// Tone is held and chroma gives way: a colour too vivid for sRGB keeps its hue and lightness and
// loses saturation.
quint32 Hct::toArgb(double hue, double chroma, double tone)
{
    // fmod keeps the sign: 750 becomes 30, while -30 stays and is raised to 330.
    hue = std::fmod(hue, 360.0);
    if (hue < 0) {
        hue += 360.0;
    }
    // At both ends of the scale hue and chroma no longer matter, and the search is skipped.
    if (tone <= 0.0001) {
        return 0xff000000u;
    }
    if (tone >= 99.9999) {
        return 0xffffffffu;
    }
    const double y = yFromLstar(tone);
    const Vec3 grey = {y, y, y}; // linear sRGB of the grey with this luminance
    if (chroma <= 0.0001) {
        return argbFromLinear(grey);
    }
    Vec3 rgb{};
    if (linearRgbAt(hue, chroma, y, rgb)) {
        return argbFromLinear(rgb);
    }
    // Bisect the largest chroma sRGB shows at this hue and tone.
    double lo = 0.0;
    double hi = chroma;
    // Grey is the fallback if no chroma tried fits. rgb is copied here only on success, because a
    // failed try may overwrite it.
    Vec3 best = grey;
    // lo fits (or is 0) and hi does not. From a chroma of 84, 24 halvings leave a gap of about
    // 0.000005.
    for (int i = 0; i < 24; ++i) {
        const double mid = (lo + hi) / 2.0;
        if (linearRgbAt(hue, mid, y, rgb)) {
            lo = mid;
            best = rgb;
        } else {
            hi = mid;
        }
    }
    return argbFromLinear(best);
}

double lstarFromArgb(quint32 argb)
{
    return lstarFromY(mul(kSrgbToXyz, linearRgb(argb))[1]);
}

// From 0 for black to 1 for white; alpha is ignored.
double relativeLuminance(quint32 argb)
{
    return mul(kSrgbToXyz, linearRgb(argb))[1] / 100.0;
}

// The order of the arguments does not matter. Black on white gives 1.05 / 0.05 = 21, equal colours
// give 1.
double contrastRatio(quint32 a, quint32 b)
{
    const double la = relativeLuminance(a);
    const double lb = relativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

} // namespace ledger
