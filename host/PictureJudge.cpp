#include "host/PictureJudge.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "host/Pixels.h"

namespace host {

namespace {

// Cells on the shorter side of the picture, about.
constexpr std::int32_t CellsAcross = 64;
// Frames whose cells are kept: the one judged and its neighbours.
constexpr std::size_t Kept = 4;
// The least move judged, in pixels.
constexpr std::int32_t MovePixels = 16;
// How far towards a wrong picture a drawn one must lie to be it. A codec's
// blur takes a picture at most half way towards a wrong one that differs
// from it in sharp detail only (the detail lost); chance moves it an
// eighth at most (below): three quarters is past both.
constexpr double Threshold = 0.75;

} // namespace

PictureJudge::PictureJudge(const TestMovie& movie, bool alphaKept)
    : Movie(movie), AlphaKept(alphaKept),
      Cell(std::max<std::int32_t>(1, std::min(movie.Width, movie.Height) / CellsAcross)),
      Columns(std::max<std::int32_t>(movie.Width, 0) / Cell), Rows(std::max<std::int32_t>(movie.Height, 0) / Cell)
{}

const PictureJudge::Grid& PictureJudge::Rendered(std::int32_t n)
{
    for (const auto& entry : Cache)
        if (entry.first == n) return entry.second;
    Grid grid(std::size_t(Columns) * std::size_t(Rows) * 4, 0.0f);
    const float area = float(Cell) * float(Cell);
    for (std::int32_t y = 0; y < Rows * Cell; ++y)
        for (std::int32_t x = 0; x < Columns * Cell; ++x) {
            float* cell = &grid[(std::size_t(y / Cell) * std::size_t(Columns) + std::size_t(x / Cell)) * 4];
            for (int c = 0; c < 4; ++c)
                cell[c] += (c == 0 && !AlphaKept ? 1.0f : PatternSample(Movie, n, x, y, c)) / area;
        }
    if (Cache.size() == Kept) Cache.erase(Cache.begin());
    Cache.emplace_back(n, std::move(grid));
    return Cache.back().second;
}

PictureJudge::Grid PictureJudge::Cells(const platform::World& drawn, std::uint32_t format) const
{
    Grid grid(std::size_t(Columns) * std::size_t(Rows) * 4, 0.0f);
    const std::size_t sample = ChannelBytes(format);
    const float area = float(Cell) * float(Cell);
    for (std::int32_t y = 0; y < Rows * Cell && y < drawn.Height; ++y) {
        const auto* row = static_cast<const std::uint8_t*>(drawn.Data) + std::size_t(y) * std::size_t(drawn.RowBytes);
        for (std::int32_t x = 0; x < Columns * Cell && x < drawn.Width; ++x) {
            float* cell = &grid[(std::size_t(y / Cell) * std::size_t(Columns) + std::size_t(x / Cell)) * 4];
            for (int c = 0; c < 4; ++c) cell[c] += LoadSample(row + (std::size_t(x) * 4 + c) * sample, format) / area;
        }
    }
    return grid;
}

std::string PictureJudge::Judge(std::int32_t n, const platform::World& drawn, std::uint32_t format)
{
    const Grid d = Cells(drawn, format);
    const Grid r = Rendered(n);
    // Of the wrong pictures the drawn one is, the nearest: a picture with
    // its channels in reverse order is also one with R and G swapped.
    double nearest = INFINITY;
    std::string fault;

    // Where the drawn cells d lie between the right picture r and a wrong
    // one w (over the cells from (x0, y0) to (x1, y1), wrong(x, y, channel)
    // giving w): their projection onto the line from r to w, 0 at r and 1
    // at w. The codec's error moves it by chance only as much as the
    // error's part off that line, spread over the values compared, allows:
    // a wrong picture is judged only where that chance move is an eighth of
    // the way or less, taking the error as alike over blocks of 64 values
    // (a codec's blocks make it so).
    auto consider = [&](const std::string& name, std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1,
                        auto wrong) {
        double apart = 0, along = 0, off = 0;
        std::size_t count = 0;
        for (std::int32_t y = y0; y < y1; ++y)
            for (std::int32_t x = x0; x < x1; ++x)
                for (int c = 0; c < 4; ++c) {
                    const std::size_t at = (std::size_t(y) * std::size_t(Columns) + std::size_t(x)) * 4 + c;
                    const double toWrong = double(wrong(x, y, c)) - r[at], toDrawn = double(d[at]) - r[at];
                    apart += toWrong * toWrong;
                    along += toDrawn * toWrong;
                    off += toDrawn * toDrawn;
                    ++count;
                }
        if (count == 0 || apart / double(count) < 1e-6) return;
        const double position = along / apart;
        const double aside = std::max(0.0, off - along * position);
        if (double(count) * apart < 64 * 64 * aside) return;
        const double distance = (off - 2 * along + apart) / double(count);
        if (position >= Threshold && distance < nearest) {
            nearest = distance;
            fault = name;
        }
    };

    for (const std::int32_t k : {n - 1, n + 1}) {
        if (k < 0 || k >= Movie.Frames) continue;
        const Grid other = Rendered(k);
        consider("frame " + std::to_string(k), 0, 0, Columns, Rows, [&](std::int32_t x, std::int32_t y, int c) {
            return other[(std::size_t(y) * std::size_t(Columns) + std::size_t(x)) * 4 + c];
        });
    }

    struct Order {
        const char* Name;
        int From[4]; // channel c of the wrong picture is channel From[c] of the right one
    };
    static const Order Orders[] = {
        {"itself with R and B swapped", {0, 3, 2, 1}},
        {"itself with R and G swapped", {0, 2, 1, 3}},
        {"itself with G and B swapped", {0, 1, 3, 2}},
        {"itself with its channels in reverse order", {3, 2, 1, 0}},
    };
    for (const Order& o : Orders)
        consider(o.Name, 0, 0, Columns, Rows, [&](std::int32_t x, std::int32_t y, int c) {
            return r[(std::size_t(y) * std::size_t(Columns) + std::size_t(x)) * 4 + o.From[c]];
        });

    // Moved by (dx, dy) cells: cell (x, y) shows what (x - dx, y - dy) held.
    // An eighth of the side, and far enough that a codec's blocks (8 or 16
    // pixels) smeared over the move do not bring the picture half way
    // there; not on a side too short to keep half of it in view.
    auto move = [&](std::int32_t cells) {
        const std::int32_t far = (MovePixels + Cell - 1) / Cell;
        return cells >= 2 * far ? std::max(cells / 8, far) : 0;
    };
    const std::int32_t sx = move(Columns), sy = move(Rows);
    struct Move {
        const char* Way;
        std::int32_t Dx, Dy;
    };
    const Move Moves[] = {{"right", sx, 0}, {"left", -sx, 0}, {"down", 0, sy}, {"up", 0, -sy}};
    for (const Move& m : Moves) {
        if (m.Dx == 0 && m.Dy == 0) continue;
        const std::int32_t pixels = std::max(std::abs(m.Dx), std::abs(m.Dy)) * Cell;
        consider("itself moved " + std::to_string(pixels) + " pixels " + m.Way, std::max(0, m.Dx), std::max(0, m.Dy),
                 Columns + std::min(0, m.Dx), Rows + std::min(0, m.Dy), [&](std::int32_t x, std::int32_t y, int c) {
                     return r[(std::size_t(y - m.Dy) * std::size_t(Columns) + std::size_t(x - m.Dx)) * 4 + c];
                 });
    }

    return fault;
}

} // namespace host
