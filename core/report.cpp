// The report: its lines, as core/report_layout.h lists them, written to
// the report file. The report reader of the tools compares a report with
// the same lines.

#include <string_view>
#include <vector>

#include "core/report_layout.h"
#include "core/workflow.h"
#include "textio/records.h"
#include "textio/units.h"

namespace core {

void write_report(const ProgramProfile& profile, const RunParameters& params,
                  const NoDataCounts& nodata, const MonthlyMeans& means) {
    const std::vector<ReportLine> lines = report_lines(profile, params, nodata, means);
    textio::open_unit(report_unit, as_text(params.output_name), textio::OpenStatus::unknown,
                      textio::BlankMode::null);
    for (const ReportLine& line : lines) {
        if (line.layout.empty()) {
            textio::write_free(report_unit, {std::string_view(line.text)});
        } else {
            textio::write_fixed(report_unit, line.layout, line.values);
        }
    }
    textio::close_unit(report_unit);
}

}  // namespace core
