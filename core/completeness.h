// The completeness rule for a monthly mean made from daily values: a month
// of one quantity counts when at most `most_missing_days` of its days are
// missing and at most `longest_missing_run` of them in a row. Missing means
// NoData by the rule of core/nodata.h. The usual rule of climatologists is
// 5 and 3; the WMO guide to climatological normals (WMO-No. 1203, 2017)
// allows 10 and 4. The tools offer both by these names: "5/3" and "10/4".
#pragma once

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace core {

struct CompletenessRule {
    int most_missing_days = 5;
    int longest_missing_run = 3;

    constexpr bool met_by(int missing_days, int longest_run) const {
        return missing_days <= most_missing_days && longest_run <= longest_missing_run;
    }
    // "5/3": the name an option takes.
    std::string name() const {
        return std::to_string(most_missing_days) + "/" + std::to_string(longest_missing_run);
    }
    // "at most 5 days missing, at most 3 in a row": for summaries.
    std::string description() const {
        return "at most " + std::to_string(most_missing_days) + " days missing, at most " +
               std::to_string(longest_missing_run) + " in a row";
    }
    bool operator==(const CompletenessRule&) const = default;
};

inline constexpr CompletenessRule usual_completeness_rule{5, 3};
inline constexpr CompletenessRule wmo_completeness_rule{10, 4};
inline constexpr std::array<CompletenessRule, 2> completeness_rules{usual_completeness_rule,
                                                                    wmo_completeness_rule};

// The rule an option names ("5/3", "10/4"); nothing for any other text.
inline std::optional<CompletenessRule> completeness_rule_named(std::string_view name) {
    const auto found =
        std::find_if(completeness_rules.begin(), completeness_rules.end(),
                     [&](const CompletenessRule& rule) { return rule.name() == name; });
    if (found == completeness_rules.end()) return std::nullopt;
    return *found;
}

// The missing days of one month of one quantity, day by day.
class MonthCompleteness {
public:
    void add_day(bool valid) {
        if (valid) {
            run_ = 0;
            return;
        }
        ++missing_days_;
        longest_run_ = std::max(longest_run_, ++run_);
    }
    int missing_days() const { return missing_days_; }
    int longest_run() const { return longest_run_; }
    bool meets(const CompletenessRule& rule) const {
        return rule.met_by(missing_days_, longest_run_);
    }

private:
    int missing_days_ = 0;
    int run_ = 0;
    int longest_run_ = 0;
};

}  // namespace core
