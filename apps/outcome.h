// What a step of a tool that can fail returns: success, or the message
// that says what went wrong. It must be looked at: a failure dropped would
// let the run write what it should refuse.
#pragma once

#include <optional>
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

// Why a step that yields a value has none; a Result is made from it.
struct Failure {
    std::string problem;
};

// What a step that yields a value returns: the value, or the message that
// says why there is none. Like an Outcome, it must be looked at.
template <typename T>
class [[nodiscard]] Result {
public:
    Result(T value) : value_(std::move(value)) {}
    Result(Failure failure) : problem_(std::move(failure.problem)) {}

    bool failed() const { return !value_; }
    const std::string& problem() const { return problem_; }
    // The value; only when it did not fail.
    T& value() { return *value_; }
    const T& value() const { return *value_; }
    T* operator->() { return &*value_; }
    const T* operator->() const { return &*value_; }

private:
    std::optional<T> value_;
    std::string problem_;  // empty while there is a value
};

}  // namespace apps
