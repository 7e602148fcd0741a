// How the shell's page view settles after a drag. A drag moves nothing until
// the finger has travelled dragStartDistance; on release a fling (fast and
// long enough) goes one page in its direction, anything else snaps to the
// page that shows most.
#pragma once

namespace app {

struct PageSnapPolicy
{
    static constexpr double minFlingDistance = 25;  // logical pixels
    static constexpr double minFlingVelocity = 700; // logical pixels per second
    static constexpr double dragStartDistance = 25; // logical pixels

    // How far the pages follow a finger that has moved fingerDx (negative:
    // towards the next page): nothing below the start distance, then the
    // movement beyond it.
    [[nodiscard]] static double contentOffset(double fingerDx);

    // The page shown after a release: currentPage, the finger's movement
    // and its velocity at release (negative: towards the next page), the
    // page width and the number of pages. Never more than one page away.
    [[nodiscard]] static int settle(int currentPage, double fingerDx, double velocityX,
                                    double pageWidth, int pageCount);
};

} // namespace app
