// GHCN-Daily .dly text read by mkseries' reader. Every day passed on must be
// a real date with a measured value taken from the text, and a refusal must
// name the file and a line of it.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "apps/mkseries/ghcn_dly.h"
#include "fuzz/fuzz_check.h"

namespace {

bool inside(std::string_view part, const std::string& text) {
    return part.empty() ||
           (part.data() >= text.data() && part.data() + part.size() <= text.data() + text.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const mkseries::InputText input{"in.dly",
                                    std::string(reinterpret_cast<const char*>(data), size)};
    int last_line = 0;
    const apps::Outcome outcome =
        mkseries::read_ghcn_dly(input, [&](const mkseries::ElementDay& day) {
            FUZZ_CHECK(day.date.ok());
            FUZZ_CHECK(!day.value.empty() && day.value != "-9999");
            FUZZ_CHECK(day.value.find_first_of(" \t") == std::string_view::npos);
            FUZZ_CHECK(day.line >= last_line && day.line >= 1);
            last_line = day.line;
            FUZZ_CHECK(inside(day.station, input.text) && inside(day.element, input.text) &&
                       inside(day.value, input.text) && inside(day.flag, input.text) &&
                       inside(day.text, input.text));
        });
    if (outcome.failed()) FUZZ_CHECK(outcome.problem().starts_with("in.dly:"));
    return 0;
}
