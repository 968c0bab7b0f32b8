// The daily series: every input record's values, in file order.
//
// A day's values lie side by side in record order, the days one after the
// other. The first pass over the input stores them as it reads, before the
// number of days is known, so they are held in blocks added as the series
// grows: no block is ever copied or grown. The reader tells each new block
// how many more days it expects, so that the blocks fit the series closely.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "textio/large_array.h"

namespace core {

class DailySeries {
public:
    DailySeries() = default;
    explicit DailySeries(std::size_t quantity_count) : quantity_count_(quantity_count) {}

    std::size_t quantity_count() const { return quantity_count_; }
    std::size_t day_count() const { return day_count_; }

    // True when the next day needs a new block first.
    bool full() const { return free_in_last_ == 0; }
    // A block for the days to come, `expected_days` of them (0: unknown).
    // Throws std::bad_alloc when there is no memory for it.
    void add_block(std::size_t expected_days);

    // Adds one day (quantity_count values) to a series that is not full.
    void append(std::span<const float> day) {
        float* slot = next_slot_;
        for (std::size_t q = 0; q < quantity_count_; ++q) slot[q] = day[q];
        next_slot_ += quantity_count_;
        --free_in_last_;
        ++day_count_;
    }

    // The `count` days from `first` on, a span of their values for each
    // block they lie in, in turn: quantity_count values a day, side by side.
    template <typename Visit>
    void for_each_span(std::size_t first, std::size_t count, Visit visit) const {
        while (count > 0) {
            const std::span<float> days = days_from(first, count);
            visit(days);
            first += days.size() / quantity_count_;
            count -= days.size() / quantity_count_;
        }
    }

    // Gives the memory back; the series is empty afterwards.
    void clear();

private:
    // The days from `first` on, as many of `count` as lie in one block.
    std::span<float> days_from(std::size_t first, std::size_t count) const;

    struct Block {
        textio::LargeArray<float> values;
        std::size_t first_day;
    };

    std::size_t quantity_count_ = 0;
    std::vector<Block> blocks_;
    float* next_slot_ = nullptr;
    std::size_t free_in_last_ = 0;
    std::size_t day_count_ = 0;
};

}  // namespace core
