/*
 * Works in units of pages: the drag becomes a fraction of a page, a fling adds half a page, and
 * the sum is rounded and held to the neighbouring pages.
 */
#include "page_snap_policy.h"

#include <algorithm>
#include <cmath>

namespace app {

double PageSnapPolicy::contentOffset(double fingerDx)
{
    if (!std::isfinite(fingerDx) || std::abs(fingerDx) < dragStartDistance) {
        return 0;
    }
    return fingerDx > 0 ? fingerDx - dragStartDistance : fingerDx + dragStartDistance;
}

int PageSnapPolicy::settle(int currentPage, double fingerDx, double velocityX, double pageWidth,
                           int pageCount)
{
    if (pageCount <= 0) {
        return 0;
    }
    currentPage = std::clamp(currentPage, 0, pageCount - 1);
    // Written as a negation so that a NaN width ends here too.
    if (!(pageWidth > 0)) {
        return currentPage;
    }
    // Page positions grow against the finger: a drag to the left shows the next page.
    const double offset = std::clamp(-contentOffset(fingerDx) / pageWidth, -1.0, 1.0);
    double page = currentPage + offset;
    const bool fling = std::isfinite(velocityX) && std::abs(velocityX) >= minFlingVelocity &&
                       std::abs(fingerDx) >= minFlingDistance;
    // From page 1 of three, 400 px wide, a drag of -125 gives 1.25 and settles on 1; as a fling it
    // gives 1.75 and settles on 2.
    if (fling) {
        page += velocityX < 0 ? 0.5 : -0.5;
    }
    const int target = int(std::lround(page));
    return std::clamp(target, std::max(0, currentPage - 1),
                      std::min(pageCount - 1, currentPage + 1));
}

} // namespace app
