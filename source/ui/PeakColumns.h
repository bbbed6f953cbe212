// A signal reduced to minimum/maximum columns over a stretch of the source: what the waveform
// view draws for the source itself, for each region's rendered preview and for the live output.
#pragma once

#include <algorithm>
#include <vector>

namespace quillmere::plugin
{

struct PeakColumns
{
    std::vector<float> mins;
    std::vector<float> maxs;
    double start = 0.0;       // position of the first column, as a fraction of the source
    double columnWidth = 0.0; // fraction of the source per column

    int count() const noexcept { return static_cast<int> (std::min (mins.size(), maxs.size())); }
    bool empty() const noexcept { return count() == 0; }
};

// A region's sound rendered offline and reduced to columns; invalid when the render was
// abandoned or had nothing to render from.
struct RegionPreview
{
    PeakColumns columns;
    bool valid = false;
};

} // namespace quillmere::plugin
