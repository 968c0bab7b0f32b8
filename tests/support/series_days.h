// A series' days as core's day reader takes them, one record a day,
// handed to `day` with the quantities in record order: a test's stand-in
// for the tools' own pass over a series (a value taken over from the end
// of the file comes as 0). False when a record does not read or the text
// ends inside one.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "core/day_reader.h"
#include "textio/freeform.h"
#include "textio/units.h"

namespace testsupport {

class TextRecords final : public textio::RecordSource {
public:
    explicit TextRecords(std::string_view text) : text_(text) {}
    textio::ReadStatus next_record(std::string_view& record) override {
        if (position_ >= text_.size()) return textio::ReadStatus::end_of_file;
        const std::size_t end = std::min(text_.find('\n', position_), text_.size());
        const std::string_view line = text_.substr(position_, end - position_);
        position_ = end + 1;
        return textio::record_of_line(line, record);
    }

private:
    std::string_view text_;
    std::size_t position_ = 0;
};

template <typename Day>
bool for_each_day(std::string_view text, const core::ProgramProfile& profile, Day day) {
    core::DayReader reader(profile);
    TextRecords records(text);
    for (;;) {
        const textio::ReadResult read = reader.next(records);
        if (read.status == textio::ReadStatus::end_of_file) return read.items_done == 0;
        if (read.status != textio::ReadStatus::done) return false;
        day(reader.values());
    }
}

}  // namespace testsupport
