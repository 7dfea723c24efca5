#pragma once

#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>

namespace imaging {

// Contrast-limited adaptive histogram equalisation of 8-bit gray frames, with the results of
// cv::createCLAHE bit for bit: the same tiles (the frame extended by reflection at its right
// and bottom edges when the grid does not divide it), the same clip limit and redistribution
// of the clipped counts, the same integer tables and the same single-precision bilinear
// interpolation between them, rounded the same way. It is split into steps so that a caller
// can fuse them with passes of its own: count the rows of each part while they are in cache,
// make the tables, then equalise row by row just before the rows are used.

enum class EqualiserPath {
    Scalar,  // one pixel at a time
    Avx2,    // eight pixels at a time, the four table values of each in one word
};
// Whether this build and processor can take the path.
bool pathRuns(EqualiserPath path);

class Equaliser {
public:
    // Sets up for gray frames of `size` (neither side empty), the clip limit (no limit at 0 or
    // below) and the grid of `tiles` (both at least 1), as cv::CLAHE takes them.
    void prepare(cv::Size size, double clipLimit, cv::Size tiles, EqualiserPath path);

    // The parts whose rows count() takes: consecutive rows, each part within one row of tiles.
    int parts() const { return static_cast<int>(partRows.size()); }
    cv::Range rowsOf(int part) const { return partRows[part]; }

    // Counts the values of the part's rows of `gray`. Parts may be counted in any order and
    // on any threads, each part once.
    void count(int part, const cv::Mat& gray);
    // After every part is counted: the equalisation tables. The rows that extend the frame
    // are counted here, so every row of `gray` is read.
    void makeTables(const cv::Mat& gray);
    // Row `y` of the equalised frame from row `y` of the gray frame; may run on any thread.
    void equaliseRow(const uchar* grayRow, int y, uchar* out) const;

    // All steps on one frame.
    void apply(const cv::Mat& gray, cv::Mat& out, double clipLimit, cv::Size tiles,
               EqualiserPath path);

private:
    // Adds the counts of the tile column `tileX` of the rows to `hist`.
    void countColumn(const uchar* const* rows, int rowCount, int tileX, int* hist) const;
    void makeTable(int tile, const cv::Mat& gray);
    void combineTables(int band);
    // The loop over the range on the pool's threads, or on this one for a small frame.
    template <typename Body>
    void forEach(const cv::Range& range, const Body& body) const;

    EqualiserPath path = EqualiserPath::Scalar;
    cv::Size size;
    int tilesX = 0;
    int tilesY = 0;
    cv::Size tile;  // one tile of the extended frame
    int clipCount = 0;
    float lutScale = 0.f;
    float inverseTileHeight = 0.f;

    std::vector<int> extensionColumns;  // the columns right of the frame, reflected from it
    std::vector<cv::Range> partRows;
    std::vector<int> partBand;            // the tile row of each part
    std::vector<int> bandFirstPart;       // per tile row, its parts from here to the next's
    std::vector<int> partCounts;          // per part, 256 counts per tile of its tile row
    std::vector<uchar> tables;            // per tile, 256 values
    std::vector<std::uint32_t> combined;  // per band and column span, the four tables' bytes
    std::vector<int> columnTable1;        // per column, the offset of its left table
    std::vector<int> columnTable2;        // and of its right one
    std::vector<int> columnSpan;          // per column, its span's offset in a band's tables
    std::vector<float> columnWeight;      // per column, the right table's weight
    std::vector<float> columnWeightLeft;  // and the left one's
};

}  // namespace imaging
