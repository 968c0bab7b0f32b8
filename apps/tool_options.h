// The command line of the tools beside the programs (mkseries,
// report-table): --help and --version answered on standard output with
// status 0, a usage error named on standard error with status 2, a data or
// file error status 1.
#pragma once

#include <optional>

#include <CLI/CLI.hpp>

#include "apps/toolkit/exit_status.h"

namespace tool_options {

inline constexpr int data_error = toolkit::data_error;
inline constexpr int usage_error = toolkit::usage_error;

// The status to end with when the command line was answered or refused;
// nothing when the tool goes on with the options parsed.
inline std::optional<int> parse(CLI::App& app, int argc, char** argv) {
    try {
        app.parse(argc, argv);
    } catch (const CLI::Success& done) {
        return app.exit(done);
    } catch (const CLI::ParseError& error) {
        app.exit(error);
        return usage_error;
    }
    return std::nullopt;
}

}  // namespace tool_options
