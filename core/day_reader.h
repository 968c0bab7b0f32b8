// The days of a daily series as the programs read them: one free-form read
// per day into a record buffer of one value per quantity, in record order.
// A null or a slash leaves a value what the day before put there.
//
// A value that no record has filled yet (a null or a slash before the first
// value of its quantity) is "taken over". The programs behave as if each
// pass read the values again into one record buffer: in the sums such a
// value is the 0 the buffer starts with, in the series it is what the
// buffer holds at the end of the file, the last value of its quantity. Only
// days at the front can take a value over.
//
// One pass feeds whatever the caller keeps (sums, counts, the days
// themselves):
//
//     DayReader reader(profile);
//     while (reader.next(records).status == textio::ReadStatus::done)
//         for (q ...) use(reader.values()[q], reader.is_valid(q), reader.is_taken_over(q));
//     // then reader.taken_over_days(q) days at the front hold reader.last_value(q)
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "core/nodata.h"
#include "core/workflow.h"
#include "textio/freeform.h"
#include "textio/layout.h"

namespace core {

class DayReader {
public:
    // A profile of at most 32 quantities.
    explicit DayReader(const ProgramProfile& profile);
    DayReader(const DayReader&) = delete;
    DayReader& operator=(const DayReader&) = delete;

    // Reads the next day with `read`, which fills the targets it is given
    // (one per quantity) and returns what the read did; the day is taken
    // only when the read is done.
    template <class Read>
    requires std::invocable<Read&, std::span<const textio::InTarget>> textio::ReadResult next(
        Read&& read) {
        const textio::ReadResult result = read(std::span<const textio::InTarget>(targets_));
        if (result.status == textio::ReadStatus::done) {
            // Past the front the record buffer holds the day as it is.
            if (taking_over_) take_front_day();
            ++day_count_;
        }
        return result;
    }
    // The same from records.
    textio::ReadResult next(textio::RecordSource& records);

    // The day read last, one value per quantity: a taken-over value as 0.
    std::span<const float> values() const { return values_; }
    // Whether values()[q] passes its quantity's NoData rule.
    bool is_valid(std::size_t q) const { return core::is_valid(rules_[q], values_[q]); }
    bool is_taken_over(std::size_t q) const { return (taken_over_ >> q & 1u) != 0; }
    // Days read so far.
    std::size_t day_count() const { return day_count_; }

    // Once the days are read: how many days at the front took their value
    // of quantity q over, and the value they take, the last value of q in
    // the file (0 when no record filled it).
    std::size_t taken_over_days(std::size_t q) const { return taken_over_days_[q]; }
    float last_value(std::size_t q) const;

private:
    void take_front_day();

    std::vector<NoDataRule> rules_;
    std::vector<float> buffer_;  // the record buffer the reads fill
    std::vector<float> shown_;   // a day with taken-over values, those as 0
    std::vector<textio::InTarget> targets_;
    std::span<const float> values_;
    std::vector<std::size_t> taken_over_days_;
    std::uint32_t taken_over_ = 0;
    bool taking_over_ = true;  // a value of the next day may still be taken over
    std::size_t day_count_ = 0;
};

}  // namespace core
