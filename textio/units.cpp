// The unit table and the bytes of each connection.

#include "textio/units.h"
#include "textio/unit_io.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "textio/ascii.h"
#include "textio/diagnostics.h"
#include "textio/freeform.h"
#include "textio/platform.h"
#include "textio/unit_numbers.h"

namespace textio {
namespace {

enum class UnitKind { console_input, console_output, file };

// One system read fills this much of a unit's read-ahead at most.
constexpr std::size_t read_block = std::size_t{64} * 1024;
// Scratch records collect up to this much before they go to the system;
// where memory is short, up to the smaller block.
constexpr std::size_t scratch_block = std::size_t{64} * 1024;
constexpr std::size_t small_scratch_block = std::size_t{4} * 1024;

constexpr char control_z = 26;

// A checksum of a stream of bytes: the same for the same bytes however they
// were cut into pieces. Four sums take the words of 32-byte groups in turn,
// so that no word waits on the one before it; the digest joins them.
class Checksum {
public:
    void add(const char* bytes, std::size_t size) {
        count_ += size;
        if (tail_size_ > 0) {
            const std::size_t taken = std::min(size, sizeof tail_ - tail_size_);
            std::memcpy(tail_ + tail_size_, bytes, taken);
            tail_size_ += taken;
            bytes += taken;
            size -= taken;
            if (tail_size_ < sizeof tail_) return;
            absorb(sums_, tail_);
            tail_size_ = 0;
        }
        for (; size >= sizeof tail_; bytes += sizeof tail_, size -= sizeof tail_)
            absorb(sums_, bytes);
        std::memcpy(tail_, bytes, size);
        tail_size_ = size;
    }

    ReadDigest digest() const {
        Sums sums = sums_;
        if (tail_size_ > 0) {
            char last[sizeof tail_] = {};
            std::memcpy(last, tail_, tail_size_);
            absorb(sums, last);
        }
        std::uint64_t hash = 0;
        for (const std::uint64_t sum : sums) hash = step(hash, sum);
        return {count_, hash};
    }

private:
    static constexpr std::size_t lanes = 4;
    using Sums = std::array<std::uint64_t, lanes>;

    static std::uint64_t word(const char* bytes) {
        std::uint64_t value;
        std::memcpy(&value, bytes, sizeof value);
        return value;
    }
    // One multiplication per word, and the high bits folded back into the
    // low ones, so that a change anywhere in a word reaches all of the sum.
    static std::uint64_t step(std::uint64_t hash, std::uint64_t value) {
        hash = (hash ^ value) * 0x9E3779B97F4A7C15u;
        return hash ^ (hash >> 29);
    }
    static void absorb(Sums& sums, const char* group) {
        for (std::size_t lane = 0; lane < lanes; ++lane)
            sums[lane] = step(sums[lane], word(group + lane * sizeof(std::uint64_t)));
    }

    std::uint64_t count_ = 0;
    Sums sums_{};
    char tail_[lanes * sizeof(std::uint64_t)] = {};
    std::size_t tail_size_ = 0;
};

class Unit final : public RecordSource {
public:
    int number = 0;
    UnitKind kind = UnitKind::file;
    platform::Handle handle = platform::no_handle;
    std::string name;
    bool scratch = false;
    bool read_only = false;
    bool regular = false;  // a plain file: it can be cut off
    std::uint64_t opened_size = 0;
    bool truncate_next = false;  // cut the file off behind the next record
    BlankMode blank_mode = BlankMode::null;

    // The record a transfer builds, and a field cut from a short record,
    // kept with the connection so that their memory serves every transfer.
    std::string record;
    std::string padded_field;

    // Scratch records not yet handed to the system.
    std::unique_ptr<char[]> pending;
    std::size_t pending_size = 0;
    std::size_t pending_capacity = 0;
    // Memory for them is asked for once: refused, the unit writes each
    // record through from then on.
    bool pending_asked = false;

    // Read-ahead: bytes [begin, end) of `input` are read but not yet taken.
    std::unique_ptr<char[]> input;
    std::size_t input_capacity = 0;
    std::size_t input_begin = 0;
    std::size_t input_end = 0;
    bool at_end = false;

    // Opened with read_existing. Its reads are summed: the bytes taken since
    // the open or the last rewind, summed when the read-ahead is refilled,
    // not per record. And its file stays open after the unit is closed.
    bool read_existing = false;
    Checksum taken;
    std::size_t summed_up_to = 0;  // bytes of `input` before this are in `taken`

    ReadStatus next_record(std::string_view& record) override;
    ReadStatus take_rest();
    void sum_taken();

private:
    ReadStatus take_record(const char* start, std::size_t length, std::string_view& record);
    bool grow_input();
};

ReadStatus Unit::take_record(const char* start, std::size_t length, std::string_view& record) {
    const ReadStatus status = record_of_line({start, length}, record);
    if (status == ReadStatus::end_of_file) at_end = true;
    return status;
}

// Doubles the read-ahead for a record longer than it.
bool Unit::grow_input() {
    if (input_capacity > std::numeric_limits<std::size_t>::max() / 2) return false;
    const std::size_t capacity = input_capacity * 2;
    std::unique_ptr<char[]> grown(new (std::nothrow) char[capacity]);
    if (!grown) return false;
    std::memcpy(grown.get(), input.get(), input_end);
    input = std::move(grown);
    input_capacity = capacity;
    return true;
}

ReadStatus Unit::next_record(std::string_view& record) {
    if (at_end) return ReadStatus::end_of_file;
    if (!input) {
        input.reset(new (std::nothrow) char[read_block]);
        if (!input) return ReadStatus::record_too_long;
        input_capacity = read_block;
    }
    std::size_t searched = input_begin;
    for (;;) {
        char* const start = input.get() + input_begin;
        if (const void* line_feed =
                std::memchr(input.get() + searched, '\n', input_end - searched)) {
            const auto length =
                static_cast<std::size_t>(static_cast<const char*>(line_feed) - start);
            input_begin += length + 1;
            return take_record(start, length, record);
        }
        // No line end in what is held: keep the partial record, read more.
        const std::size_t held = input_end - input_begin;
        if (input_begin > 0) {
            if (read_existing) sum_taken();
            std::memmove(input.get(), start, held);
            input_begin = 0;
            input_end = held;
            summed_up_to = 0;
        }
        searched = input_end;
        if (input_end == input_capacity && !grow_input()) return ReadStatus::record_too_long;
        const std::ptrdiff_t count =
            platform::read_file(handle, input.get() + input_end, input_capacity - input_end);
        if (count < 0) return ReadStatus::read_failed;
        if (count == 0) {
            at_end = true;
            if (held == 0) return ReadStatus::end_of_file;
            // A last line without a line end is a record all the same.
            input_begin = input_end;
            return take_record(input.get(), held, record);
        }
        input_end += static_cast<std::size_t>(count);
    }
}

// The records up to the end of the file, taken as next_record would take
// them one by one, but the whole lines held at once: only a control-Z can
// end the file before its end, and only the line that holds one is taken
// on its own.
ReadStatus Unit::take_rest() {
    std::string_view record;
    for (;;) {
        if (at_end) return ReadStatus::end_of_file;
        if (input) {
            const std::string_view held(input.get() + input_begin, input_end - input_begin);
            const std::size_t before_control_z = held.substr(0, held.find(control_z)).rfind('\n');
            if (before_control_z != std::string_view::npos) input_begin += before_control_z + 1;
        }
        if (const ReadStatus status = next_record(record); status != ReadStatus::done)
            return status;
    }
}

void Unit::sum_taken() {
    if (input_begin == summed_up_to) return;  // also: nothing read yet
    taken.add(input.get() + summed_up_to, input_begin - summed_up_to);
    summed_up_to = input_begin;
}

// The table holds connected units only. Unit numbers below direct_units are
// found by index (the month files are written through it day by day); the
// rest are few and searched. It is global, not a value of the run, because
// a run can end from anywhere in the record layer (a diagnostic, an
// interrupt) and the end of the run must reach every connection.
constexpr int direct_units = 1024;
std::unique_ptr<Unit> direct_table[direct_units];
std::vector<std::unique_ptr<Unit>> other_units;

std::unique_ptr<Unit>* slot_of(int number) {
    if (number >= 0 && number < direct_units) return &direct_table[number];
    for (auto& unit : other_units) {
        if (unit->number == number) return &unit;
    }
    return nullptr;
}

Unit* find_unit(int number) {
    if (number >= 0 && number < direct_units) return direct_table[number].get();
    std::unique_ptr<Unit>* slot = slot_of(number);
    return slot ? slot->get() : nullptr;
}

Unit& insert_unit(std::unique_ptr<Unit> unit) {
    // Whatever ends the run closes what is connected.
    set_run_end_work(detail::close_all_units);
    Unit& inserted = *unit;
    if (std::unique_ptr<Unit>* slot = slot_of(unit->number)) {
        *slot = std::move(unit);
    } else {
        other_units.push_back(std::move(unit));
    }
    return inserted;
}

std::unique_ptr<Unit> remove_unit(int number) {
    if (number >= 0 && number < direct_units) return std::move(direct_table[number]);
    for (auto it = other_units.begin(); it != other_units.end(); ++it) {
        if ((*it)->number == number) {
            std::unique_ptr<Unit> unit = std::move(*it);
            other_units.erase(it);
            return unit;
        }
    }
    return nullptr;
}

// The console units connect on first use; any other unit must have been
// opened.
Unit& connect_on_first_use(int number) {
    auto unit = std::make_unique<Unit>();
    unit->number = number;
    if (number == console_input) {
        unit->kind = UnitKind::console_input;
        unit->handle = platform::console_input();
        unit->name = "CONIN$";
    } else if (number == console_output) {
        unit->kind = UnitKind::console_output;
        unit->handle = platform::console_output();
        unit->name = "CONOUT$";
    } else {
        end_run(Diagnostic::open_failed, number, "");
    }
    return insert_unit(std::move(unit));
}

// The unit of a transfer. Kept apart from the connecting, so that the
// lookup of every transfer is small enough to be inlined.
Unit& transfer_unit(int number) {
    if (Unit* unit = find_unit(number)) return *unit;
    return connect_on_first_use(number);
}

// The file last opened with read_existing (the input): no unit may open it
// for writing afterwards, whatever name it has by then. Its handle stays
// open until the run ends (or another file is opened to be read), so that
// its identity cannot pass to a new file once its names are gone.
platform::FileIdentity last_read_file;
platform::Handle held_read_handle = platform::no_handle;

void release_held_read() {
    if (held_read_handle == platform::no_handle) return;
    platform::close_file(std::exchange(held_read_handle, platform::no_handle));
}

// The open record of a prompt write, shared by the console units.
std::string open_record;
int open_record_unit = 0;
bool open_record_held = false;

void write_through(Unit& unit, const char* bytes, std::size_t size) {
    if (!platform::write_file(unit.handle, bytes, size))
        end_run(Diagnostic::write_failed, unit.number);
}

void flush_pending(Unit& unit) {
    if (unit.pending_size == 0) return;
    const std::size_t size = std::exchange(unit.pending_size, 0);
    write_through(unit, unit.pending.get(), size);
}

// A write after reads goes where the reads got to, not behind the read-ahead.
void stop_reading(Unit& unit) {
    const std::size_t unread = unit.input_end - unit.input_begin;
    unit.input_begin = unit.input_end = 0;
    unit.at_end = false;
    if (unread > 0 && unit.regular && !platform::seek_back(unit.handle, unread)) {
        end_run(Diagnostic::write_failed, unit.number);
    }
}

void allocate_pending(Unit& unit) {
    unit.pending_asked = true;
    for (const std::size_t capacity : {scratch_block, small_scratch_block}) {
        unit.pending.reset(new (std::nothrow) char[capacity]);
        if (unit.pending) {
            unit.pending_capacity = capacity;
            return;
        }
    }
}

void write_bytes(Unit& unit, const char* bytes, std::size_t size) {
    if (unit.read_only) end_run(Diagnostic::write_to_read_only, unit.number);
    if (unit.input_end != 0 || unit.at_end) stop_reading(unit);
    if (unit.scratch && !unit.truncate_next) {
        if (!unit.pending_asked) allocate_pending(unit);
        if (unit.pending_size + size > unit.pending_capacity) flush_pending(unit);
        if (unit.pending && size <= unit.pending_capacity) {
            std::memcpy(unit.pending.get() + unit.pending_size, bytes, size);
            unit.pending_size += size;
            return;
        }
    }
    flush_pending(unit);
    write_through(unit, bytes, size);
    if (unit.truncate_next) {
        unit.truncate_next = false;
        if (unit.regular && !platform::truncate_here(unit.handle))
            end_run(Diagnostic::write_failed, unit.number);
    }
}

// Writes out an open record held by a unit other than `number`.
void complete_open_record(int number) {
    if (!open_record_held || open_record_unit == number) return;
    open_record_held = false;
    if (Unit* holder = find_unit(open_record_unit)) {
        write_bytes(*holder, open_record.data(), open_record.size());
    }
    open_record.clear();
}

Diagnostic diagnostic_of(platform::Fault fault) {
    switch (fault) {
        case platform::Fault::not_found: return Diagnostic::file_not_found;
        case platform::Fault::access_denied: return Diagnostic::access_denied;
        case platform::Fault::no_device: return Diagnostic::no_device;
        case platform::Fault::bad_name: return Diagnostic::bad_file_name;
        case platform::Fault::too_many_files:
        case platform::Fault::other:
        case platform::Fault::none: break;
    }
    return Diagnostic::open_failed;
}

// A file to read and write, created when missing. Where writing is refused
// a file that can be read still connects, read only: a write to it is then
// diagnostic 47, not a failed open.
platform::OpenedFile open_or_create(const std::string& path) {
    // A pipe opened for reading too would take its own records in, or
    // swallow them when nobody reads: writing only, the open waits for a
    // reader, and a reader that goes away fails the write.
    if (platform::is_named_pipe(path))
        return platform::open_file(path, platform::OpenMode::write_existing);
    platform::OpenedFile file = platform::open_file(path, platform::OpenMode::open_or_create);
    if (file.fault != platform::Fault::access_denied) return file;
    platform::OpenedFile readable = platform::open_file(path, platform::OpenMode::read_existing);
    // Not there and not creatable: the refusal is the reason to give.
    return readable.fault == platform::Fault::not_found ? file : readable;
}

// Ends a connection. While the run ends, scratch records still pending are
// dropped and any failure is a CLOSE error.
void close_connection(Unit& unit, bool run_ending) {
    if (open_record_held && open_record_unit == unit.number) {
        open_record_held = false;
        if (!platform::write_file(unit.handle, open_record.data(), open_record.size())) {
            end_run(run_ending ? Diagnostic::close_failed : Diagnostic::write_failed, unit.number);
        }
        open_record.clear();
    }
    if (run_ending) {
        unit.pending_size = 0;
    } else {
        flush_pending(unit);
    }
    // Out of the table before the handle goes, so that a failure here does
    // not bring the end of the run back to this unit.
    std::unique_ptr<Unit> removed = remove_unit(unit.number);
    if (removed->kind != UnitKind::file) return;  // the console stays open
    if (removed->read_existing && !run_ending) {
        release_held_read();
        held_read_handle = removed->handle;
        return;
    }
    if (!platform::close_file(removed->handle))
        end_run(Diagnostic::close_failed, removed->number, removed->name);
}

// Puts an opened file into the unit table as `unit`.
void connect(int unit, std::string path, const platform::OpenedFile& file, OpenStatus status,
             BlankMode mode) {
    if (status == OpenStatus::read_existing) {
        release_held_read();
        last_read_file = file.identity;
    } else if (file.identity.same_as(last_read_file)) {
        // The file that was read is about to be written over: it has taken
        // this name since the names were checked (a link, a rename).
        // Nothing is written.
        platform::close_file(file.handle);
        end_run(Diagnostic::write_to_read_only, unit, path);
    }

    auto connection = std::make_unique<Unit>();
    connection->number = unit;
    connection->handle = file.handle;
    connection->name = std::move(path);
    connection->scratch = status == OpenStatus::scratch;
    connection->read_only = file.read_only;
    connection->regular = file.regular;
    connection->opened_size = file.size;
    // A new scratch file is empty: there is nothing behind its first record
    // to cut off, and its records can collect from the first one on.
    connection->truncate_next = status != OpenStatus::scratch;
    connection->blank_mode = mode;
    connection->read_existing = status == OpenStatus::read_existing;
    insert_unit(std::move(connection));
}

}  // namespace

std::optional<std::string_view> opened_name(std::string_view name, NameReading reading) {
    if (reading == NameReading::exact) {
        if (name.empty() || name.find('\0') != std::string_view::npos) return std::nullopt;
        return name;
    }
    const std::string_view given = trimmed(name, spaces);
    if (given.find('\0') != std::string_view::npos || given.size() > max_name_length)
        return std::nullopt;
    return given;
}

ReadStatus record_of_line(std::string_view line, std::string_view& record) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.size() == 1 && line.front() == control_z) return ReadStatus::end_of_file;
    record = line;
    return ReadStatus::done;
}

void open_unit(int unit, std::string_view name, OpenStatus status, BlankMode mode) {
    if (find_unit(unit) != nullptr) close_unit(unit);

    std::string path;
    platform::OpenedFile file;
    if (status == OpenStatus::scratch) {
        path = platform::temporary_folder() + ".textio-";
        file = platform::create_scratch(path);
        // A scratch file that could not be made is named by its pattern.
        if (file.fault != platform::Fault::none) path += "XXXXXX";
    } else {
        const std::optional<std::string_view> given = opened_name(name);
        path = platform::full_path(given ? *given : trimmed(name, spaces));
        if (!given) end_run(Diagnostic::bad_file_name, unit, path);
        file = status == OpenStatus::read_existing
                   ? platform::open_file(path, platform::OpenMode::read_existing)
                   : open_or_create(path);
    }
    if (file.fault != platform::Fault::none) end_run(diagnostic_of(file.fault), unit, path);
    connect(unit, std::move(path), file, status, mode);
}

platform::Fault open_unit_to_read(int unit, std::string_view name, BlankMode mode) {
    if (find_unit(unit) != nullptr) close_unit(unit);
    const std::optional<std::string_view> given = opened_name(name, NameReading::exact);
    if (!given) return platform::Fault::bad_name;
    std::string path = platform::full_path(*given);
    const platform::OpenedFile file = platform::open_file(path, platform::OpenMode::read_existing);
    if (file.fault == platform::Fault::none)
        connect(unit, std::move(path), file, OpenStatus::read_existing, mode);
    return file.fault;
}

std::string_view open_failure(platform::Fault fault) {
    switch (fault) {
        case platform::Fault::none: return "opened";
        case platform::Fault::not_found: return "no such file";
        case platform::Fault::too_many_files: return "too many open files";
        case platform::Fault::access_denied: return "permission denied";
        case platform::Fault::no_device: return "no such device";
        case platform::Fault::bad_name: return "not a name the system takes";
        case platform::Fault::other: break;
    }
    return "cannot be opened";
}

void open_unit(int unit, std::string_view name, std::string_view status, BlankMode mode) {
    while (!status.empty() && status.back() == ' ') status.remove_suffix(1);
    if (equals_ignoring_case(status, "scratch"))
        return open_unit(unit, name, OpenStatus::scratch, mode);
    if (equals_ignoring_case(status, "unknown"))
        return open_unit(unit, name, OpenStatus::unknown, mode);
    end_run(Diagnostic::open_failed, unit,
            platform::full_path(trimmed(name, spaces)));  // no other status is known
}

void close_unit(int unit) {
    if (Unit* connection = find_unit(unit)) close_connection(*connection, false);
}

void rewind_unit(int unit) {
    Unit* connection = find_unit(unit);
    if (connection == nullptr || connection->kind != UnitKind::file) return;
    flush_pending(*connection);
    // A rewound scratch file is read back, not written.
    connection->pending.reset();
    connection->pending_capacity = 0;
    connection->pending_asked = false;
    connection->input_begin = connection->input_end = 0;
    connection->at_end = false;
    connection->taken = Checksum{};
    connection->summed_up_to = 0;
    if (!platform::seek_start(connection->handle)) end_run(Diagnostic::rewind_failed, unit);
    connection->truncate_next = true;
}

ReadDigest read_digest(int unit) {
    Unit* connection = find_unit(unit);
    if (connection == nullptr || !connection->read_existing) return {};
    connection->sum_taken();
    return connection->taken.digest();
}

std::uint64_t opened_size(int unit) {
    const Unit* connection = find_unit(unit);
    return connection ? connection->opened_size : 0;
}

std::string_view unit_name(int unit) {
    const Unit* connection = find_unit(unit);
    return connection ? std::string_view(connection->name) : std::string_view();
}

void end_run(Diagnostic diagnostic, int unit) { end_run(diagnostic, unit, unit_name(unit)); }

bool names_same_file(std::string_view name_a, std::string_view name_b) {
    name_a = trimmed(name_a, spaces);
    name_b = trimmed(name_b, spaces);
    if (name_a.empty() || name_b.empty()) return false;
    if (name_a.find('\0') != std::string_view::npos ||
        name_b.find('\0') != std::string_view::npos) {
        return false;
    }
    return platform::same_file(std::string(name_a), std::string(name_b));
}

namespace detail {

void put_record(int unit, std::string_view bytes) {
    if (open_record_held) {
        if (open_record_unit == unit) {
            // A write behind a prompt on its own unit continues the record.
            open_record_held = false;
            open_record.append(bytes);
            write_bytes(transfer_unit(unit), open_record.data(), open_record.size());
            open_record.clear();
            return;
        }
        complete_open_record(unit);
    }
    write_bytes(transfer_unit(unit), bytes.data(), bytes.size());
}

void hold_open_record(int unit, std::string_view bytes) {
    complete_open_record(unit);
    transfer_unit(unit);
    if (!open_record_held) open_record.clear();
    open_record.append(bytes);
    open_record_unit = unit;
    open_record_held = true;
}

std::string& output_record(int unit) {
    // An open record of another unit goes out before this write can fail.
    complete_open_record(unit);
    return transfer_unit(unit).record;
}

// The unit of a read, with what was written to it before handed on.
Unit& reading_unit(int unit) {
    complete_open_record(unit);
    Unit& connection = transfer_unit(unit);
    flush_pending(connection);
    return connection;
}

ReadStatus take_rest(int unit) { return reading_unit(unit).take_rest(); }

InputSide input_side(int unit) {
    Unit& connection = reading_unit(unit);
    return {connection, connection.blank_mode, connection.padded_field};
}

void close_all_units() {
    for (int number = 0; number < direct_units; ++number) {
        if (Unit* unit = direct_table[number].get()) close_connection(*unit, true);
    }
    while (!other_units.empty()) close_connection(*other_units.front(), true);
    release_held_read();
}

}  // namespace detail
}  // namespace textio
