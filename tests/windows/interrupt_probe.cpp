// A run that holds a scratch file and then gets an interrupt key the way the
// system delivers it, on a thread of its own, into the real handler:
//
//   interrupt_probe control-C | control-BREAK | menu-CLOSE
//
// It should end with the key's 200 line, its status and no scratch file.

#include <string_view>

#include "textio/diagnostics.h"
#include "textio/platform.h"
#include "textio/records.h"
#include "textio/units.h"

int main(int argc, char** argv) {
    using textio::platform::Interrupt;
    const std::string_view key = argc > 1 ? argv[1] : "";
    const Interrupt interrupt = key == "control-C"       ? Interrupt::control_c
                                : key == "control-BREAK" ? Interrupt::control_break
                                                         : Interrupt::window_close;
    textio::start_run("probe");
    for (int unit : {101, 102}) {
        textio::open_unit(unit, "jan.viz", textio::OpenStatus::scratch, textio::BlankMode::null);
        textio::write_free(unit, {std::string_view{"a record in a month file"}});
    }
    textio::platform::raise_interrupt(interrupt);
    return 99;  // the handler never returns here
}
