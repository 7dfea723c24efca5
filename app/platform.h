#pragma once

#include <cstdint>

// What the program asks of the operating system directly; everything else goes through Qt.

// Bytes of physical memory, or 0 when the system does not say.
std::uint64_t physicalmemory();
