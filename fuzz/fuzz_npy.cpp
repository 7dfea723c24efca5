// Any bytes into the NPY reader: no crash, no sanitizer report, and every array of texts
// it accepts comes back the same through the writer.

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "formats/npy.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace npy = formats::npy;
    const auto result = npy::read(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!result.error.empty()) {
        if (!result.elements.empty()) std::abort();
        return 0;
    }
    std::vector<std::u32string> texts;
    for (const auto& e : result.elements) {
        (void)npy::wholeNumber(e);
        texts.push_back(npy::text(e));
    }
    const auto again = npy::read(npy::writeTexts(texts));
    if (!again.error.empty() || again.elements.size() != texts.size()) std::abort();
    for (std::size_t i = 0; i < texts.size(); ++i) {
        // Trailing zero code points are padding in the format, so they do not come back.
        std::u32string expected = texts[i];
        while (!expected.empty() && expected.back() == 0) expected.pop_back();
        if (std::get<std::u32string>(again.elements[i]) != expected) std::abort();
    }
    return 0;
}
