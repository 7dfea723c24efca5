#include "imaging/equaliser.h"

#include <algorithm>
#include <array>

#include <opencv2/imgproc.hpp>

#include "imaging/cpulevel.h"
#include "imaging/parallel.h"

#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#define ORVANTIS_EQUALISER_AVX2 1
#endif

namespace imaging {

namespace {

constexpr int bins = 256;

// The parts a frame's gray rows are counted in: enough for both threads to stay busy when the
// grid has few rows of tiles.
constexpr int wantedParts = 16;

// Frames below this many pixels are equalised on the calling thread alone: handing so little
// work to the pool costs more than it saves.
constexpr int threadedArea = 256 * 256;

// One table value as the interpolation takes it in.
inline float entry(const uchar* table, int index) { return static_cast<float>(table[index]); }

// Columns [from, to) of one row, one pixel at a time: the two tables of each tile row
// weighted by the column, then the two tile rows weighted by the row, every product and sum
// in single precision and in this order, rounded to the nearest whole number (ties to even)
// and limited to a byte.
void equaliseSpan(const uchar* gray, uchar* out, int from, int to, const uchar* top,
                  const uchar* bottom, const int* table1, const int* table2, const float* right,
                  const float* left, float down, float up) {
    for (int x = from; x < to; ++x) {
        const int v = gray[x];
        const int i1 = table1[x] + v;
        const int i2 = table2[x] + v;
        const float upper = entry(top, i1) * left[x] + entry(top, i2) * right[x];
        const float lower = entry(bottom, i1) * left[x] + entry(bottom, i2) * right[x];
        out[x] = cv::saturate_cast<uchar>(upper * up + lower * down);
    }
}

#ifdef ORVANTIS_EQUALISER_AVX2
// The same arithmetic eight columns at a time, for the whole groups of eight in [0, width).
// The four table values of each pixel come in one 32-bit word (Equaliser::combineTables),
// read one by one: on the processors measured, eight plain loads beat one gather several
// times over. The operations are those of the scalar span, none of them fused.
__attribute__((target("avx2"))) void equaliseAvx2(const uchar* gray, uchar* out, int width,
                                                  const std::uint32_t* band, const int* span,
                                                  const float* right, const float* left, float down,
                                                  float up) {
    const __m256i byte = _mm256_set1_epi32(0xff);
    const __m256 downs = _mm256_set1_ps(down);
    const __m256 ups = _mm256_set1_ps(up);
    auto word = [&](int x) { return static_cast<int>(band[span[x] + gray[x]]); };
    for (int x = 0; x + 8 <= width; x += 8) {
        __m256i four;
        if (span[x] == span[x + 7]) {
            // Within one span, as all but a few groups of a row are: one table for all eight.
            const std::uint32_t* words = band + span[x];
            const uchar* v = gray + x;
            four = _mm256_setr_epi32(static_cast<int>(words[v[0]]), static_cast<int>(words[v[1]]),
                                     static_cast<int>(words[v[2]]), static_cast<int>(words[v[3]]),
                                     static_cast<int>(words[v[4]]), static_cast<int>(words[v[5]]),
                                     static_cast<int>(words[v[6]]), static_cast<int>(words[v[7]]));
        } else {
            four = _mm256_setr_epi32(word(x), word(x + 1), word(x + 2), word(x + 3), word(x + 4),
                                     word(x + 5), word(x + 6), word(x + 7));
        }
        const __m256 topLeft = _mm256_cvtepi32_ps(_mm256_and_si256(four, byte));
        const __m256 topRight =
            _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(four, 8), byte));
        const __m256 bottomLeft =
            _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(four, 16), byte));
        const __m256 bottomRight = _mm256_cvtepi32_ps(_mm256_srli_epi32(four, 24));
        const __m256 r = _mm256_loadu_ps(right + x);
        const __m256 l = _mm256_loadu_ps(left + x);
        const __m256 upper = _mm256_add_ps(_mm256_mul_ps(topLeft, l), _mm256_mul_ps(topRight, r));
        const __m256 lower =
            _mm256_add_ps(_mm256_mul_ps(bottomLeft, l), _mm256_mul_ps(bottomRight, r));
        const __m256i rounded = _mm256_cvtps_epi32(
            _mm256_add_ps(_mm256_mul_ps(upper, ups), _mm256_mul_ps(lower, downs)));
        const __m128i words =
            _mm_packs_epi32(_mm256_castsi256_si128(rounded), _mm256_extracti128_si256(rounded, 1));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + x), _mm_packus_epi16(words, words));
    }
}
#endif

}  // namespace

bool pathRuns(EqualiserPath path) {
    switch (path) {
        case EqualiserPath::Scalar:
            return true;
#ifdef ORVANTIS_EQUALISER_AVX2
        case EqualiserPath::Avx2:
            return cpuRuns(CpuLevel::Avx2);
#endif
        default:
            return false;
    }
}

void Equaliser::prepare(cv::Size frameSize, double clipLimit, cv::Size tiles,
                        EqualiserPath takenPath) {
    CV_Assert(frameSize.width > 0 && frameSize.height > 0 && tiles.width > 0 && tiles.height > 0 &&
              pathRuns(takenPath));
    path = takenPath;
    size = frameSize;
    tilesX = tiles.width;
    tilesY = tiles.height;
    // Unless the grid divides both sides, the frame is extended at its right and bottom by
    // reflection (without repeating the edge) to the next multiple of the grid: a whole
    // extra tile's worth on a side that the grid already divides.
    cv::Size extended = size;
    if (size.width % tilesX != 0 || size.height % tilesY != 0) {
        extended.width += tilesX - size.width % tilesX;
        extended.height += tilesY - size.height % tilesY;
    }
    tile = cv::Size(extended.width / tilesX, extended.height / tilesY);
    const int area = tile.area();
    lutScale = static_cast<float>(bins - 1) / static_cast<float>(area);
    clipCount = 0;
    if (clipLimit > 0.0) {
        clipCount = std::max(static_cast<int>(clipLimit * area / bins), 1);
    }
    inverseTileHeight = 1.0f / static_cast<float>(tile.height);

    extensionColumns.resize(extended.width - size.width);
    for (int x = size.width; x < extended.width; ++x) {
        extensionColumns[x - size.width] =
            cv::borderInterpolate(x, size.width, cv::BORDER_REFLECT_101);
    }

    // Each pixel's column between two tile centres: the tables on either side (the edge
    // tile's on both beyond the outer centres) and their weights.
    const float inverseTileWidth = 1.0f / static_cast<float>(tile.width);
    columnTable1.resize(size.width);
    columnTable2.resize(size.width);
    columnSpan.resize(size.width);
    columnWeight.resize(size.width);
    columnWeightLeft.resize(size.width);
    for (int x = 0; x < size.width; ++x) {
        const float position = static_cast<float>(x) * inverseTileWidth - 0.5f;
        const int left = cvFloor(position);
        columnWeight[x] = position - static_cast<float>(left);
        columnWeightLeft[x] = 1.0f - columnWeight[x];
        columnTable1[x] = std::max(left, 0) * bins;
        columnTable2[x] = std::min(left + 1, tilesX - 1) * bins;
        columnSpan[x] = std::clamp(left + 1, 0, tilesX) * bins;
    }

    const int perBand = std::max(1, (wantedParts + tilesY - 1) / tilesY);
    partRows.clear();
    partBand.clear();
    bandFirstPart.assign(tilesY + 1, 0);
    for (int ty = 0; ty < tilesY; ++ty) {
        bandFirstPart[ty] = static_cast<int>(partRows.size());
        const int first = ty * tile.height;
        const int end = std::min(first + tile.height, size.height);
        const int pieces = std::min(perBand, std::max(end - first, 0));
        for (int i = 0; i < pieces; ++i) {
            partRows.emplace_back(first + (end - first) * i / pieces,
                                  first + (end - first) * (i + 1) / pieces);
            partBand.push_back(ty);
        }
    }
    bandFirstPart[tilesY] = static_cast<int>(partRows.size());
    partCounts.resize(partRows.size() * tilesX * bins);
    tables.resize(static_cast<std::size_t>(tilesX) * tilesY * bins);
    if (path != EqualiserPath::Scalar) {
        combined.resize(static_cast<std::size_t>(tilesX + 1) * (tilesY + 1) * bins);
    }
}

void Equaliser::countColumn(const uchar* const* rows, int rowCount, int tileX, int* hist) const {
    const int first = tileX * tile.width;
    const int end = first + tile.width;
    const int inside = std::min(end, size.width);
    // On many pixels, four interleaved counts, so that a run of one value is not one long
    // chain of increments of the same counter; on a few, the counts themselves.
    alignas(64) std::array<std::array<int, bins>, 4> spread;
    const bool interleaved = rowCount * (inside - first) >= 4096;
    int* counts[4] = {hist, hist, hist, hist};
    if (interleaved) {
        for (int i = 0; i < 4; ++i) {
            spread[i].fill(0);
            counts[i] = spread[i].data();
        }
    }
    for (int i = 0; i < rowCount; ++i) {
        const uchar* row = rows[i];
        int x = first;
        for (; x + 4 <= inside; x += 4) {
            ++counts[0][row[x]];
            ++counts[1][row[x + 1]];
            ++counts[2][row[x + 2]];
            ++counts[3][row[x + 3]];
        }
        for (; x < inside; ++x) {
            ++counts[0][row[x]];
        }
        for (x = std::max(first, size.width); x < end; ++x) {
            ++counts[0][row[extensionColumns[x - size.width]]];
        }
    }
    if (interleaved) {
        for (int v = 0; v < bins; ++v) {
            hist[v] += spread[0][v] + spread[1][v] + spread[2][v] + spread[3][v];
        }
    }
}

void Equaliser::count(int part, const cv::Mat& gray) {
    const cv::Range rows = partRows[part];
    std::vector<const uchar*> rowStarts(rows.size());
    for (int y = rows.start; y < rows.end; ++y) {
        rowStarts[y - rows.start] = gray.ptr<uchar>(y);
    }
    int* slot = partCounts.data() + static_cast<std::size_t>(part) * tilesX * bins;
    std::fill(slot, slot + tilesX * bins, 0);
    for (int tx = 0; tx < tilesX; ++tx) {
        countColumn(rowStarts.data(), rows.size(), tx, slot + tx * bins);
    }
}

void Equaliser::makeTable(int index, const cv::Mat& gray) {
    const int ty = index / tilesX;
    const int tx = index % tilesX;
    std::array<int, bins> hist{};
    for (int part = bandFirstPart[ty]; part < bandFirstPart[ty + 1]; ++part) {
        const int* counts =
            partCounts.data() + (static_cast<std::size_t>(part) * tilesX + tx) * bins;
        for (int v = 0; v < bins; ++v) {
            hist[v] += counts[v];
        }
    }
    // The rows below the frame, reflected from its last rows.
    std::vector<const uchar*> extension;
    for (int y = std::max(ty * tile.height, size.height); y < (ty + 1) * tile.height; ++y) {
        extension.push_back(
            gray.ptr<uchar>(cv::borderInterpolate(y, size.height, cv::BORDER_REFLECT_101)));
    }
    if (!extension.empty()) {
        countColumn(extension.data(), static_cast<int>(extension.size()), tx, hist.data());
    }

    if (clipCount > 0) {
        // Counts above the limit are cut off, and what was cut is handed out again: evenly to
        // every value, the remainder one each to values spread evenly from the first.
        int clipped = 0;
        for (int& h : hist) {
            const int over = std::max(h - clipCount, 0);
            clipped += over;
            h -= over;
        }
        const int batch = clipped / bins;
        int residual = clipped - batch * bins;
        for (int& h : hist) {
            h += batch;
        }
        if (residual != 0) {
            const int step = std::max(bins / residual, 1);
            for (int v = 0; v < bins && residual > 0; v += step, --residual) {
                ++hist[v];
            }
        }
    }
    // The table: each running sum times the scale in single precision, rounded to the
    // nearest whole number (ties to even) and limited to a byte.
    int sum = 0;
    for (int& h : hist) {
        sum += h;
        h = sum;
    }
    uchar* table = tables.data() + static_cast<std::size_t>(index) * bins;
    int v = 0;
#ifdef ORVANTIS_EQUALISER_AVX2
    const __m128 scale = _mm_set1_ps(lutScale);
    auto rounded = [&](int at) {
        return _mm_cvtps_epi32(_mm_mul_ps(
            _mm_cvtepi32_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(&hist[at]))), scale));
    };
    for (; v < bins; v += 16) {
        const __m128i low = _mm_packs_epi32(rounded(v), rounded(v + 4));
        const __m128i high = _mm_packs_epi32(rounded(v + 8), rounded(v + 12));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(table + v), _mm_packus_epi16(low, high));
    }
#endif
    for (; v < bins; ++v) {
        table[v] = cv::saturate_cast<uchar>(static_cast<float>(hist[v]) * lutScale);
    }
}

void Equaliser::combineTables(int band) {
    const uchar* upper =
        tables.data() + static_cast<std::size_t>(std::max(band - 1, 0)) * tilesX * bins;
    const uchar* lower =
        tables.data() + static_cast<std::size_t>(std::min(band, tilesY - 1)) * tilesX * bins;
    std::uint32_t* out = combined.data() + static_cast<std::size_t>(band) * (tilesX + 1) * bins;
    for (int span = 0; span <= tilesX; ++span, out += bins) {
        const int left = std::max(span - 1, 0) * bins;
        const int right = std::min(span, tilesX - 1) * bins;
        int v = 0;
#ifdef ORVANTIS_EQUALISER_AVX2
        for (; v < bins; v += 16) {
            auto load = [&](const uchar* table) {
                return _mm_loadu_si128(reinterpret_cast<const __m128i*>(table + v));
            };
            const __m128i a = load(upper + left);
            const __m128i b = load(upper + right);
            const __m128i c = load(lower + left);
            const __m128i d = load(lower + right);
            const __m128i abLow = _mm_unpacklo_epi8(a, b);
            const __m128i abHigh = _mm_unpackhi_epi8(a, b);
            const __m128i cdLow = _mm_unpacklo_epi8(c, d);
            const __m128i cdHigh = _mm_unpackhi_epi8(c, d);
            auto store = [&](int at, __m128i words) {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out + v + at), words);
            };
            store(0, _mm_unpacklo_epi16(abLow, cdLow));
            store(4, _mm_unpackhi_epi16(abLow, cdLow));
            store(8, _mm_unpacklo_epi16(abHigh, cdHigh));
            store(12, _mm_unpackhi_epi16(abHigh, cdHigh));
        }
#endif
        for (; v < bins; ++v) {
            out[v] = std::uint32_t{upper[left + v]} | std::uint32_t{upper[right + v]} << 8 |
                     std::uint32_t{lower[left + v]} << 16 | std::uint32_t{lower[right + v]} << 24;
        }
    }
}

template <typename Body>
void Equaliser::forEach(const cv::Range& range, const Body& body) const {
    if (size.area() < threadedArea) {
        body(range);
    } else {
        parallelFor(range, body);
    }
}

void Equaliser::makeTables(const cv::Mat& gray) {
    CV_Assert(gray.type() == CV_8UC1 && gray.size() == size);
    const int count = tilesX * tilesY;
    forEach(cv::Range(0, count), [&](const cv::Range& r) {
        for (int i = r.start; i < r.end; ++i) {
            makeTable(i, gray);
        }
    });
    if (path != EqualiserPath::Scalar) {
        forEach(cv::Range(0, tilesY + 1), [&](const cv::Range& r) {
            for (int band = r.start; band < r.end; ++band) {
                combineTables(band);
            }
        });
    }
}

void Equaliser::equaliseRow(const uchar* gray, int y, uchar* out) const {
    // The row between two tile centres, and its weights, as the columns have theirs.
    const float position = static_cast<float>(y) * inverseTileHeight - 0.5f;
    const int above = cvFloor(position);
    const float down = position - static_cast<float>(above);
    const float up = 1.0f - down;
    int done = 0;
#ifdef ORVANTIS_EQUALISER_AVX2
    if (path == EqualiserPath::Avx2) {
        const int band = std::clamp(above + 1, 0, tilesY);
        done = size.width & ~7;
        equaliseAvx2(gray, out, done,
                     combined.data() + static_cast<std::size_t>(band) * (tilesX + 1) * bins,
                     columnSpan.data(), columnWeight.data(), columnWeightLeft.data(), down, up);
    }
#endif
    const uchar* top = tables.data() + static_cast<std::size_t>(std::max(above, 0)) * tilesX * bins;
    const uchar* bottom =
        tables.data() + static_cast<std::size_t>(std::min(above + 1, tilesY - 1)) * tilesX * bins;
    equaliseSpan(gray, out, done, size.width, top, bottom, columnTable1.data(), columnTable2.data(),
                 columnWeight.data(), columnWeightLeft.data(), down, up);
}

void Equaliser::apply(const cv::Mat& gray, cv::Mat& out, double clipLimit, cv::Size tiles,
                      EqualiserPath takenPath) {
    CV_Assert(gray.type() == CV_8UC1);
    prepare(gray.size(), clipLimit, tiles, takenPath);
    forEach(cv::Range(0, parts()), [&](const cv::Range& r) {
        for (int part = r.start; part < r.end; ++part) {
            count(part, gray);
        }
    });
    makeTables(gray);
    out.create(gray.size(), CV_8UC1);
    forEach(cv::Range(0, gray.rows), [&](const cv::Range& r) {
        for (int y = r.start; y < r.end; ++y) {
            equaliseRow(gray.ptr<uchar>(y), y, out.ptr<uchar>(y));
        }
    });
}

}  // namespace imaging
