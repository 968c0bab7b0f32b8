// The one registry of what a tool must not leave behind when SIGINT,
// SIGTERM or SIGHUP ends it: the staged files and the folders it made, and
// the process groups it started. A name is registered before its file is
// made, so a signal never leaves an empty one; a group is registered by
// start_program before the signals it blocks reach the tool.
//
// Two ways to meet a signal:
// - at once: the handler stops the groups, removes what is registered and
//   ends the tool by the signal (a tool with nothing to say on its way out);
// - noticed: the handler only notes the signal and makes wake_fd()
//   readable; the tool finishes what it must say, at a point of its own
//   choosing, and then calls end_by_signal.
// In both, a signal that comes while a Held lives waits until the
// outermost Held ends, and then ends the tool.
#pragma once

#include <cstddef>
#include <string>

#include "apps/outcome.h"

namespace toolkit::cleanup {

enum class Mode { at_once, noticed };

// Installs the handlers. A signal ignored by whoever started the tool
// (nohup) stays ignored, unless `even_ignored`: a shell starts a job in the
// background with SIGINT ignored, and a tool that is to be stopped as a
// whole by it catches it all the same.
apps::Outcome catch_end_signals(Mode mode, bool even_ignored = false);
// The default actions back, once nothing is registered any more.
void release_end_signals();

using Entry = std::size_t;
Entry add_file(const std::string& name);
// A folder removed when empty.
Entry add_folder(const std::string& name);
// A folder removed with all it holds (from a handler: only when empty).
Entry add_tree(const std::string& name);
// The entry is the tool's result now, or it was removed by the tool.
void forget(Entry entry);
// Removes every file and folder still registered, and forgets them.
void remove_registered();

// A process group of the tool's; forgotten when its leader was reaped.
void add_group(int group);
void forget_group(int group);
// SIGTERM to every group, SIGKILL after a grace of 0.5 s to what is left,
// each leader reaped; safe in a handler.
void stop_groups();

// The signal noticed, 0 when none came.
int noticed_signal();
// The signal a Held is holding, 0 when none came: a tool that keeps a Held
// past its last change can still say what ends it before the Held does.
int held_signal();
// Readable once a signal was noticed: a wait can poll it beside its own.
int wake_fd();
// Stops the groups, removes what is registered and ends the tool by the
// signal.
[[noreturn]] void end_by_signal(int number);

class Held {
public:
    Held();
    ~Held();
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
};

}  // namespace toolkit::cleanup
