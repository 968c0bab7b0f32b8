#include "core/day_reader.h"

#include <bit>
#include <stdexcept>

namespace core {
namespace {

// What the record buffer starts with: a mark no read can give (a
// signalling not-a-number), so that a value no record has filled is told
// from every value a record can hold.
constexpr std::uint32_t taken_over_bits = 0x7f800d1eu;

bool is_mark(float value) { return std::bit_cast<std::uint32_t>(value) == taken_over_bits; }

}  // namespace

DayReader::DayReader(const ProgramProfile& profile)
    : buffer_(profile.quantities.size(), std::bit_cast<float>(taken_over_bits)),
      shown_(profile.quantities.size(), 0.0f),
      taken_over_days_(profile.quantities.size(), 0) {
    if (profile.quantities.size() > 32) throw std::length_error("more than 32 quantities a day");
    for (const Quantity& quantity : profile.quantities) rules_.push_back(quantity.rule);
    for (float& value : buffer_) targets_.emplace_back(&value);
    values_ = shown_;
}

textio::ReadResult DayReader::next(textio::RecordSource& records) {
    return next([&](std::span<const textio::InTarget> targets) {
        return textio::scan_free(records, targets);
    });
}

void DayReader::take_front_day() {
    const std::size_t quantity_count = buffer_.size();
    taken_over_ = 0;
    for (std::size_t q = 0; q < quantity_count; ++q) {
        const bool mark = is_mark(buffer_[q]);
        if (mark) taken_over_days_[q] = day_count_ + 1;
        taken_over_ |= std::uint32_t{mark} << q;
        shown_[q] = mark ? 0.0f : buffer_[q];
    }
    // A day that takes nothing over has every quantity filled: no later day
    // can take one over, and the record buffer is the day from now on.
    if (taken_over_ == 0) {
        taking_over_ = false;
        values_ = buffer_;
    }
}

float DayReader::last_value(std::size_t q) const { return is_mark(buffer_[q]) ? 0.0f : buffer_[q]; }

}  // namespace core
