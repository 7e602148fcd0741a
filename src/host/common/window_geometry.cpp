/*
 * Works out window rectangles from plain numbers, keeping no state and calling no window system:
 * one function for the opening placement, the other for the shape while resizing.
 */
#include "window_geometry.h"

#include <algorithm>
#include <cmath>

namespace host {

Placement placeWindow(int originX, int originY, int width, int height, unsigned dpi,
                      const std::optional<Rect> &workArea)
{
    const double scale = dpi / 96.0;
    Placement p;
    p.width = static_cast<int>(width * scale);
    p.height = static_cast<int>(height * scale);
    if (!workArea) {
        p.x = static_cast<int>(originX * scale);
        p.y = static_cast<int>(originY * scale);
        return p;
    }
    const int workWidth = workArea->width();
    const int workHeight = workArea->height();
    if ((p.width > workWidth || p.height > workHeight) && p.width > 0 && p.height > 0) {
        // The tighter side decides: 450 x 1010 in a work area of 1920 x 900 gives k = 0.891 and a
        // size of 401 x 900.
        const double k = std::min(static_cast<double>(workWidth) / p.width,
                                  static_cast<double>(workHeight) / p.height);
        // std::lround rounds halves away from zero.
        p.width = static_cast<int>(std::lround(k * p.width));
        p.height = static_cast<int>(std::lround(k * p.height));
    }
    p.x = workArea->left + (workWidth - p.width) / 2;
    p.y = workArea->top + (workHeight - p.height) / 2;
    return p;
}

Rect applySizingRule(const Rect &proposed)
{
    const int h = std::max(proposed.height(), kMinHeight);
    // The proposed width plays no part: a height of 800 gives 369, from 369.2. At the least
    // height, 700, the factor gives 323, which equals kMinWidth.
    const int w = std::max(static_cast<int>(std::lround(h * kWidthFactor)), kMinWidth);
    const int cx = (proposed.left + proposed.right) / 2;
    const int cy = (proposed.top + proposed.bottom) / 2;
    return Rect{cx - w / 2, cy - h / 2, cx + w / 2, cy + h / 2};
}

} // namespace host
