// Where the main window opens and how it keeps its shape. Plain arithmetic,
// shared by the Linux and the Windows program.
#pragma once

#include <optional>

namespace host {

struct Rect
{
    int left = 0, top = 0, right = 0, bottom = 0;
    int width() const { return right - left; }
    int height() const { return bottom - top; }
};

struct Placement
{
    int x = 0, y = 0, width = 0, height = 0;
};

// The window holds a 6 : 13 shape and never gets smaller than this (device pixels).
inline constexpr int kMinHeight = 700;
inline constexpr int kMinWidth = 323;
inline constexpr double kWidthFactor = 0.46153846153846156; // 6 / 13

// Scales the requested origin and size (logical pixels) by dpi / 96, shrinks
// the size to fit the work area keeping its shape and centres it there. Without
// a work area (the monitor cannot be read) the scaled origin is used as is.
Placement placeWindow(int originX, int originY, int width, int height, unsigned dpi,
                      const std::optional<Rect> &workArea);

// The rectangle a drag of the window's border ends in: the height decides,
// the width follows at 6 : 13, both rebuilt around the proposed centre.
Rect applySizingRule(const Rect &proposed);

} // namespace host
