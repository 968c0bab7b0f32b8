// The blocks of the daily series: how large each new one is, and the walk
// over the days they hold.
#include "core/daily_series.h"

#include <algorithm>

namespace core {
namespace {

// Days never come in blocks smaller than this.
constexpr std::size_t least_block_days = 4096;
// A block of the platform's large pages (2 MiB): it is cheap to touch, but
// the whole of it is memory as soon as one day is in it, so it is taken
// only for days that are expected to fill it.
constexpr std::size_t large_block_bytes = std::size_t{2} << 20;
// The memory a run may take for each day of its series, all told.
constexpr std::size_t most_bytes_per_day = 16;

}  // namespace

void DailySeries::add_block(std::size_t expected_days) {
    const std::size_t day_bytes = std::max<std::size_t>(quantity_count_, 1) * sizeof(float);
    const std::size_t large_block_days = (large_block_bytes + day_bytes - 1) / day_bytes;
    // A last block in large pages as well, where the memory it holds beyond
    // the days is at most half of what the series may take beyond its values.
    const std::size_t spare_per_day =
        day_bytes < most_bytes_per_day ? (most_bytes_per_day - day_bytes) / 2 : 0;
    const bool large_last_block = expected_days > 0 && expected_days < large_block_days &&
                                  (large_block_days - expected_days) * day_bytes <=
                                      (day_count_ + expected_days) * spare_per_day;
    std::size_t days;
    if (expected_days >= large_block_days || large_last_block) {
        days = large_block_days;
    } else if (expected_days > 0) {
        // The last block: what is expected and a little room for a guess
        // that fell short.
        days = std::max(expected_days + expected_days / 32 + 64, least_block_days);
    } else {
        // Nothing to go by: blocks grow with the series.
        days = std::max(day_count_ / 8, least_block_days);
    }
    blocks_.push_back({textio::LargeArray<float>(days * quantity_count_), day_count_});
    next_slot_ = blocks_.back().values.data();
    free_in_last_ = days;
}

std::span<float> DailySeries::days_from(std::size_t first, std::size_t count) const {
    // The last block that starts at or before `first`.
    const auto block = std::prev(
        std::upper_bound(blocks_.begin(), blocks_.end(), first,
                         [](std::size_t day, const Block& b) { return day < b.first_day; }));
    const std::size_t offset = first - block->first_day;
    const std::size_t block_end =
        std::next(block) == blocks_.end() ? day_count_ : std::next(block)->first_day;
    const std::size_t days = std::min(count, block_end - first);
    return {block->values.data() + offset * quantity_count_, days * quantity_count_};
}

void DailySeries::clear() {
    blocks_.clear();
    blocks_.shrink_to_fit();
    next_slot_ = nullptr;
    free_in_last_ = 0;
    day_count_ = 0;
}

}  // namespace core
