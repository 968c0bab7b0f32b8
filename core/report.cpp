// The report: header, one row of means per month, legend, credit line.
// Its layout is in core/report_layout.h, which report-table reads it by.

#include <string>
#include <string_view>
#include <vector>

#include "core/calendar.h"
#include "core/report_layout.h"
#include "core/workflow.h"
#include "textio/records.h"
#include "textio/units.h"

namespace core {
namespace {

using textio::OutValue;

void line(std::string_view text) { textio::write_free(report_unit, {text}); }
void count_line(std::string_view label, std::int32_t count) {
    textio::write_fixed(report_unit, count_line_layout(label), {label, count});
}

}  // namespace

void write_report(const ProgramProfile& profile, const RunParameters& params,
                  const NoDataCounts& nodata, const MonthlyMeans& means) {
    const int columns = table_columns(profile);
    const textio::Layout heading_layout = table_heading_layout(columns);
    const textio::Layout row_layout = table_row_layout(columns);
    const std::string rule = table_rule(columns);

    textio::open_unit(report_unit, as_text(params.output_name), textio::OpenStatus::unknown,
                      textio::BlankMode::null);

    line(first_line(profile.report_program));
    textio::write_fixed(report_unit, input_name_layout(),
                        {input_name_label, as_text(params.input_name)});
    count_line(year_count_label, params.year_count);
    count_line(record_count_label, params.record_count);
    line(params.fill == Fill::month ? month_fill_note : "");
    line(nodata_heading);
    for (std::size_t q = 0; q < profile.quantities.size(); ++q) {
        count_line(profile.quantities[q].nodata_label, nodata.counts[q]);
    }
    line("");
    line("");
    textio::write_fixed(report_unit, period_layout(),
                        {period_label, period_open, params.first_year, period_between,
                         year_after(params.first_year, params.year_count - 1), period_close});
    line("");
    line(rule);
    line("");

    std::vector<OutValue> row{month_heading};
    for (const Quantity& quantity : profile.quantities) row.emplace_back(quantity.name);
    row.emplace_back(dew_point_heading);
    textio::write_fixed(report_unit, heading_layout, row);
    line(rule);
    line("");

    for (int month = 1; month <= months_per_year; ++month) {
        row.clear();
        row.emplace_back(month_labels[month - 1]);
        for (const auto& quantity_means : means.means) row.emplace_back(quantity_means[month - 1]);
        textio::write_fixed(report_unit, row_layout, row);
    }
    line(rule);
    line("");
    line("");
    for (std::string_view legend : profile.legend_lines) line(legend);
    line("");
    line("");
    line(credit_line);

    textio::close_unit(report_unit);
}

}  // namespace core
