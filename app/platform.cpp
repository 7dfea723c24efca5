/*
 * Asks the system for its memory size, through GlobalMemoryStatusEx on Windows and sysconf
 * elsewhere.
 */
#include "platform.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

std::uint64_t physicalmemory() {
#ifdef _WIN32
    MEMORYSTATUSEX status{};
    // The call fails unless dwLength is set first.
    status.dwLength = sizeof(status);
    return GlobalMemoryStatusEx(&status) ? status.ullTotalPhys : 0;
#else
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pagesize = sysconf(_SC_PAGESIZE);
    // sysconf gives -1 on failure; widening before multiplying avoids overflow where long has 32
    // bits.
    return pages > 0 && pagesize > 0
               ? static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pagesize)
               : 0;
#endif
}
