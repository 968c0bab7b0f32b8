// The month statistics on a month file written in the test: the means of
// its days, and a month file that ends before its days are read.

#include <vector>

#include <gtest/gtest.h>

#include "apps/profiles.h"
#include "core/workflow.h"
#include "support/files.h"
#include "support/scoped.h"
#include "textio/diagnostics.h"
#include "textio/records.h"
#include "textio/units.h"

namespace {

constexpr int january = 1;

// January's month file with the given days of (tmp, hmd), rewound.
void write_january(const std::vector<std::vector<textio::OutValue>>& days) {
    const core::ProgramProfile& profile = apps::dew_profile();
    const int unit = core::month_unit(january);
    textio::open_unit(unit, {}, textio::OpenStatus::scratch, textio::BlankMode::null);
    for (const auto& day : days) textio::write_fixed(unit, core::month_record_layout(profile), day);
    textio::rewind_unit(unit);
}

TEST(MonthStatistics, MeansOfTheDaysAsTheMonthFileHoldsThem) {
    const testsupport::TempFolder folder;
    const testsupport::ScopedEnvironment tmpdir("TMPDIR", folder.path());
    // 21.237 comes back as 21.24, the value its record holds.
    write_january({{20.0f, 50.0f}, {21.237f, 50.0f}, {22.0f, 50.0f}});
    const core::ProgramProfile& profile = apps::dew_profile();
    core::MonthWorkspace workspace;
    core::MonthlyMeans means(profile.quantities.size());
    core::compute_month_statistics(profile, 3, january, workspace, means);

    const float tmp_sum = static_cast<float>(static_cast<float>(20.0 + 21.24f) + 22.0);
    EXPECT_EQ(means.means[0][0], static_cast<float>(tmp_sum / 3.0));
    EXPECT_EQ(means.means[1][0], 50.0f);
    EXPECT_EQ(means.means[1][1], 0.0f) << "February is not touched";
    EXPECT_TRUE(textio::unit_name(core::month_unit(january)).empty()) << "the unit stays connected";
    EXPECT_TRUE(folder.entries().empty());
}

TEST(MonthStatisticsDeathTest, AMonthFileThatEndsEarlyEndsTheRun) {
    const testsupport::TempFolder folder;
    const testsupport::ScopedEnvironment tmpdir("TMPDIR", folder.path());
    const core::ProgramProfile& profile = apps::dew_profile();
    EXPECT_EXIT(
        {
            textio::start_run(profile.program_name);
            write_january({{20.0f, 50.0f}, {21.0f, 50.0f}});
            core::MonthWorkspace workspace;
            core::MonthlyMeans means(profile.quantities.size());
            core::compute_month_statistics(profile, 3, january, workspace, means);
        },
        ::testing::ExitedWithCode(24), "dew: severe \\(24\\): end-of-file during read, unit 101");
}

}  // namespace
