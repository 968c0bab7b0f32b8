// Where an output of the run goes when a file of its name may already be
// there (a report, the table, the NetCDF file, the map, a picture), so that
// the run leaves it as a single program run writing it would:
//
// - a symbolic link, or a chain of them, stays: the output is written at
//   the file the last link names (made there when it is missing);
// - a file the user may not write, as the system judges it for the run's
//   effective user and groups, is refused before anything runs, naming it
//   and saying "permission denied", and is left as it is; so is a folder, a
//   pipe or a device at the name, and a folder that does not take the
//   staged file beside the target;
// - a file with more than one hard link gets the new content copied into
//   it, so that every link shows it: not atomic, a failure or a kill that
//   cannot be caught during the copy leaves it cut short or mixed (room on
//   the disk is claimed before the first byte is overwritten);
// - any other output is staged beside its target and renamed over it;
// - the mode (permission bits) and the owner of an existing file are kept
//   (an owner the run may not give is kept by copying in); a new file gets
//   0666 less the umask.
//
// What is at the target when it is promoted counts as well: a hard link
// made since the plan is copied into, a file made read-only since is
// refused, and the mode and owner are those it has then.
//
// The caller plans every output before the first station runs, stages each
// at staged_beside() (a mkstemp template), and promotes it after its check,
// holding SIGINT, SIGTERM and SIGHUP blocked during promote_output, so that
// an end signal never lands between the copy and the removal of the staged
// file. The target's folder must exist when the output is planned: a folder
// of the run's own is made first.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

#include "apps/outcome.h"

namespace run_stations {

struct OutputPlace {
    std::string name;            // as the user gave it
    std::string target;          // the name, or the file its chain of links ends at
    bool copy_in = false;        // more than one hard link: copy, do not rename
    std::optional<mode_t> mode;  // an existing file's permission bits; none for a new one
};

// Looks at what is at `name` now and fills `place`; a failure names the
// file and why it cannot be written, e.g. "cannot write a.report: permission
// denied".
apps::Outcome plan_output(const std::string& name, OutputPlace& place);

// The mkstemp template of a staged file beside the target; with `extension`
// (for mkstemps) after the X's.
std::string staged_beside(const OutputPlace& place, std::string_view extension = {});

// Puts the finished file `staged` in place as planned. On success `staged`
// is gone (renamed or copied and removed); on failure it is left for the
// caller to remove, and the message says what state the target is in.
apps::Outcome promote_output(const std::string& staged, const OutputPlace& place);

}  // namespace run_stations
