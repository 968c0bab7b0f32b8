// The one rule of how long a final name may be: every tool first writes a
// file under a longer name beside it, and that name must still fit. A name
// that one tool accepts is accepted by every other, and refused by all.
#pragma once

#include <cstddef>

namespace toolkit {

// The most a staged name adds to its final one: mkseries' ".new~abcd" and
// ".old~abcd"; run-stations' ".XXXXXX" is shorter.
inline constexpr std::size_t staged_name_extra = 9;

// The longest final name whose staged name still fits within `limit`
// characters.
constexpr std::size_t longest_staged_final_name(std::size_t limit) {
    return limit > staged_name_extra ? limit - staged_name_extra : 0;
}

}  // namespace toolkit
