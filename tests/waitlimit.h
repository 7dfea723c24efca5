#pragma once

// How long a test waits for an outcome of another thread or process before it fails. A wait
// ends as soon as its condition holds, so the limit costs nothing when all is well; it is a
// minute because a heavily loaded machine, or a sanitizer build, can take many times longer
// than a quiet one.
inline constexpr int waitlimit = 60000;
