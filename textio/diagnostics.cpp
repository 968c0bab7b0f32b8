// Diagnostic lines, the end-of-run routine and the interrupt keys.

#include "textio/diagnostics.h"

#include <array>
#include <atomic>
#include <cfenv>
#include <charconv>
#include <cstddef>

#include "textio/platform.h"
#include "textio/unit_numbers.h"

namespace textio {
namespace {

struct Message {
    std::string_view severity;
    std::string_view text;  // %d: the unit number, %s: its name (or the event)
};

// Every diagnostic has its message: a value without a case here does not
// compile (the switch has no default, and a missing case is an error).
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic error "-Wswitch"
#endif
constexpr Message message_of(Diagnostic diagnostic) {
    switch (diagnostic) {
        case Diagnostic::access_denied:
            return {"severe", "permission to access file denied, unit %d, file %s"};
        case Diagnostic::rewind_failed: return {"severe", "REWIND error, unit %d, file %s"};
        case Diagnostic::record_too_long:
            return {"severe", "input record too long, unit %d, file %s"};
        case Diagnostic::end_of_file:
            return {"severe", "end-of-file during read, unit %d, file %s"};
        case Diagnostic::close_failed: return {"severe", "CLOSE error, unit %d, file %s"};
        case Diagnostic::file_not_found: return {"severe", "file not found, unit %d, file %s"};
        case Diagnostic::open_failed: return {"severe", "open failure, unit %d, file %s"};
        case Diagnostic::write_failed: return {"severe", "error during write, unit %d, file %s"};
        case Diagnostic::read_failed: return {"severe", "error during read, unit %d, file %s"};
        case Diagnostic::out_of_memory: return {"severe", "insufficient virtual memory"};
        case Diagnostic::no_device: return {"severe", "no such device, unit %d, file %s"};
        case Diagnostic::bad_file_name:
            return {"severe", "file name specification error, unit %d, file %s"};
        case Diagnostic::write_to_read_only:
            return {"severe", "write to READONLY file, unit %d, file %s"};
        case Diagnostic::syntax_error:
            return {"severe", "list-directed I/O syntax error, unit %d, file %s"};
        case Diagnostic::conversion_error:
            return {"severe", "input conversion error, unit %d, file %s"};
        case Diagnostic::interrupt: return {"error", "program aborting due to %s event"};
    }
    // Only a value cast from a number outside the enum gets here.
    return {"severe", "unexpected error, unit %d, file %s"};
}
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

// A line built in place: the out-of-memory diagnostic must not allocate, and
// the interrupt lines are built before any interrupt can come.
class Line {
public:
    void append(std::string_view text) {
        const std::size_t room = text_.size() - size_;
        const std::size_t count = text.size() < room ? text.size() : room;
        text.copy(text_.data() + size_, count);
        size_ += count;
    }
    void append(int number) {
        char digits[16];
        const auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
        append(std::string_view(digits, static_cast<std::size_t>(end - digits)));
    }
    void clear() { size_ = 0; }
    // "%s (%i): %s" with the message's %d and %s filled in.
    void build(std::string_view prefix, Diagnostic diagnostic, int unit, std::string_view name) {
        const Message message = message_of(diagnostic);
        clear();
        append(prefix);
        append(": ");
        append(message.severity);
        append(" (");
        append(static_cast<int>(diagnostic));
        append("): ");
        std::string_view text = message.text;
        while (!text.empty()) {
            const std::size_t mark = text.find('%');
            append(text.substr(0, mark));
            if (mark == std::string_view::npos || mark + 1 == text.size()) break;
            if (text[mark + 1] == 'd') append(unit);
            if (text[mark + 1] == 's') append(name);
            text.remove_prefix(mark + 2);
        }
        append("\n");
    }
    std::string_view text() const { return {text_.data(), size_}; }

private:
    std::array<char, 8192> text_{};
    std::size_t size_ = 0;
};

std::array<char, 64> program_name_text{'t', 'e', 'x', 't', 'i', 'o'};
std::size_t program_name_size = 6;

std::string_view program_name() { return {program_name_text.data(), program_name_size}; }

// The interrupt lines, one per key, ready before the handler is installed.
std::array<Line, 3> interrupt_lines;
Line diagnostic_line;

// Set by whatever ends the run first: a diagnostic, the normal end or an
// interrupt. The end-of-run routine runs only for the first of them.
std::atomic<bool> run_ending{false};

static_assert(std::atomic<bool>::is_always_lock_free);

// What the end-of-run routine closes (the unit layer registers it).
RunEndWork run_end_work = nullptr;

void do_run_end_work() {
    if (run_end_work != nullptr) run_end_work();
}

// Runs in the interrupt handler: only the prepared line, closing and the end.
void on_interrupt(platform::Interrupt interrupt) {
    if (run_ending.exchange(true)) return;  // the run is ending with its own status
    platform::write_error(interrupt_lines[static_cast<std::size_t>(interrupt)].text());
    platform::close_all_files();
    switch (interrupt) {
        case platform::Interrupt::control_c: platform::exit_by_control_c();
        case platform::Interrupt::control_break: platform::exit_process(1);
        case platform::Interrupt::window_close: break;
    }
    platform::exit_process(2);
}

// `number` is a severe diagnostic's, or 0 for the mathematics-library end.
[[noreturn]] void end_with(int number, bool run_end_is_ours) {
    if (run_end_is_ours) do_run_end_work();
#ifdef MIREL_FUZZ_SEAM
    throw RunEnded{number == 0 ? math_error_status : number};
#endif
    if (number == 0) platform::exit_process(math_error_status);
    platform::exit_with_diagnostic(number);
}

}  // namespace

bool start_tool_run(std::string_view name) {
#ifdef MIREL_FUZZ_SEAM
    // The fuzzing build runs many runs in one process (the end of each throws
    // back to the fuzz target): the end-of-run routine is once per run there.
    run_ending = false;
#endif
    // Floating-point exceptions never trap: every one is only flagged, and
    // 0/0 gives not-a-number that travels on.
    std::fenv_t environment;
    std::feholdexcept(&environment);
    program_name_size = name.copy(program_name_text.data(), program_name_text.size());
    constexpr std::array<std::string_view, 3> events{"control-C", "control-BREAK", "menu-CLOSE"};
    for (std::size_t i = 0; i < events.size(); ++i) {
        interrupt_lines[i].build(program_name(), Diagnostic::interrupt, 0, events[i]);
    }
    return platform::start_process(on_interrupt);
}

void start_run(std::string_view name) {
    // Without the interrupt keys a control-C would end the run silently,
    // with its month files: installing them is part of connecting the
    // console, and a refusal is an open failure of console input.
    if (!start_tool_run(name)) end_run(Diagnostic::open_failed, console_input, "CONIN$");
}

void set_run_end_work(RunEndWork work) { run_end_work = work; }

int finish_run() {
    if (!run_ending.exchange(true)) do_run_end_work();
    return 0;
}

void end_run(Diagnostic diagnostic, int unit, std::string_view name) {
    const bool ours = !run_ending.exchange(true);
    Line& line = diagnostic_line;
    line.build(program_name(), diagnostic, unit, name);
    platform::write_error(line.text());
    end_with(static_cast<int>(diagnostic), ours);
}

void end_run_out_of_memory() { end_run(Diagnostic::out_of_memory, 0, {}); }

void end_run_math_error(std::string_view function, MathError error) {
    const bool ours = !run_ending.exchange(true);
    const bool domain = error == MathError::domain;
    Line& line = diagnostic_line;
    line.clear();
    line.append("\nrun-time error M");
    line.append(domain ? 6201 : 6202);
    line.append(": MATH\n- ");
    line.append(function);
    line.append(domain ? ": DOMAIN error\n" : ": SING error\n");
    platform::write_error(line.text());
    end_with(0, ours);
}

}  // namespace textio
