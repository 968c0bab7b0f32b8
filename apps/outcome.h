// What a step of a tool that can fail returns: success, or the message
// that says what went wrong. It must be looked at: a failure dropped would
// let the run write what it should refuse.
#pragma once

#include <string>
#include <utility>

namespace apps {

class [[nodiscard]] Outcome {
public:
    Outcome() = default;  // success
    // A failure; `return "what went wrong";` reads as one.
    Outcome(std::string problem) : problem_(std::move(problem)) {}
    Outcome(const char* problem) : problem_(problem) {}

    bool failed() const { return !problem_.empty(); }
    const std::string& problem() const { return problem_; }

private:
    std::string problem_;  // empty: success
};

}  // namespace apps
