/*
 * Turns a driver's buffer stamp in milliseconds into a time on the steady clock. The first stamp
 * settles which clock the camera uses until a reset; later stamps are checked against that clock
 * alone, and one that fails gives the read's return instead.
 */
#include "devices/bufferclock.h"

#include <cmath>

namespace devices {

namespace {

// Zero, negative and non-finite stamps fail. With now at 10000 ms, 5001 to 10001 pass and 5000
// fails.
template <typename TimePoint>
bool near(double milliseconds, TimePoint now) {
    const double then = std::chrono::duration<double, std::milli>(now.time_since_epoch()).count();
    const double apart = then - milliseconds;
    return std::isfinite(milliseconds) && milliseconds > 0 && apart >= -1.0 &&
           apart < std::chrono::duration<double, std::milli>(BufferClock::plausible).count();
}

}  // namespace

std::chrono::steady_clock::time_point BufferClock::stamp(
    double milliseconds, std::chrono::steady_clock::time_point steadyNow,
    std::chrono::system_clock::time_point wallNow) {
    if (decided == Kind::undecided) {
        if (near(milliseconds, steadyNow)) {
            decided = Kind::steady;
        } else if (near(milliseconds, wallNow)) {
            decided = Kind::wall;
        } else {
            // Holds until reset(): after a first stamp of 0, later good ones go unused too.
            decided = Kind::none;
        }
    }
    using Ms = std::chrono::duration<double, std::milli>;
    switch (decided) {
        case Kind::steady:
            if (near(milliseconds, steadyNow)) {
                return std::chrono::steady_clock::time_point(
                    std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                        Ms(milliseconds)));
            }
            break;
        case Kind::wall:
            if (near(milliseconds, wallNow)) {
                // A wall stamp 40 ms old becomes steadyNow less 40 ms, so both nows must belong to
                // the same moment.
                const Ms age = Ms(wallNow.time_since_epoch()) - Ms(milliseconds);
                return steadyNow -
                       std::chrono::duration_cast<std::chrono::steady_clock::duration>(age);
            }
            break;
        default:
            break;
    }
    // Nothing usable this time (or ever): the read's return.
    return steadyNow;
}

}  // namespace devices
