#pragma once

#include <chrono>

namespace devices {

// The moment a camera's driver stamped its buffer, on the steady clock. OpenCV passes the
// stamp on as CAP_PROP_POS_MSEC: V4L2 stamps each buffer on the monotonic clock (which is the
// steady clock here), a few drivers on the wall clock, and other back ends give a stream
// position or nothing. Which one a camera gives is decided once, on its first frame; where the
// value is neither clock, the moment the read returned stands in.
class BufferClock {
public:
    enum class Kind { undecided, steady, wall, none };

    std::chrono::steady_clock::time_point stamp(double milliseconds,
                                                std::chrono::steady_clock::time_point steadyNow,
                                                std::chrono::system_clock::time_point wallNow);
    Kind kind() const { return decided; }
    void reset() { decided = Kind::undecided; }

    // How far a buffer's stamp may lie before the read's return and still count as that clock.
    static constexpr std::chrono::seconds plausible{5};

private:
    Kind decided = Kind::undecided;
};

}  // namespace devices
