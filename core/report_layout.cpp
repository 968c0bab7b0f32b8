// The report's lines as layouts of items, built from the widths and texts
// of report_layout.h.
#include "core/report_layout.h"

#include <utility>

namespace core {
namespace {

using textio::ItemKind;

// An A item as wide as its text, or one wider for the blank in front.
textio::LayoutItem text_item(std::string_view text, int blanks_before = 0) {
    return {ItemKind::A, 1, static_cast<int>(text.size()) + blanks_before, 0};
}

}  // namespace

std::string first_line(std::string_view report_program) {
    return std::string(first_line_start).append(report_program).append(first_line_end);
}

textio::Layout input_name_layout() {
    return {text_item(input_name_label), {ItemKind::A, 1, input_name_width, 0}};
}

textio::Layout count_line_layout(std::string_view label) {
    return {text_item(label, 1), {ItemKind::I, 1, count_width, 0}};
}

textio::Layout period_layout() {
    return {text_item(period_label, 1),      text_item(period_open),
            {ItemKind::I, 1, year_width, 0}, text_item(period_between),
            {ItemKind::I, 1, year_width, 0}, text_item(period_close)};
}

int table_columns(const ProgramProfile& profile) {
    return static_cast<int>(profile.quantities.size()) + 1;  // and dewpt
}

textio::Layout table_heading_layout(int columns) {
    return {{ItemKind::A, 1, month_label_width, 0}, {ItemKind::A, columns, column_width, 0}};
}

textio::Layout table_row_layout(int columns) {
    return {{ItemKind::A, 1, month_label_width, 0},
            {ItemKind::F, columns, column_width, mean_decimals}};
}

std::string table_rule(int columns) {
    // The rule spans the month label and every column, plus one. With three quantities it is
    // month_label_width + 4 × column_width + 1 underscores long.
    return std::string(static_cast<std::size_t>(month_label_width + column_width * columns + 1),
                       '_');
}

// Lines are appended in report order, each tagged with what it holds and, for repeated kinds,
// which one (quantity index or month index), so that a line can be located by tag rather than by
// position.
std::vector<ReportLine> report_lines(const ProgramProfile& profile, const RunParameters& params,
                                     const NoDataCounts& nodata, const MonthlyMeans& means) {
    const int columns = table_columns(profile);
    const std::string rule = table_rule(columns);
    std::vector<ReportLine> lines;
    const auto line = [&](std::string text, LineHolds holds = LineHolds::nothing) {
        // A text line has an empty layout, and write_report writes every line with an empty layout
        // free-form as its text.
        lines.push_back({holds, 0, std::move(text), {}, {}});
    };
    const auto fixed = [&](LineHolds holds, std::size_t which, textio::Layout layout,
                           std::vector<textio::OutValue> values) {
        lines.push_back({holds, which, {}, std::move(layout), std::move(values)});
    };
    const auto count_line = [&](LineHolds holds, std::size_t which, std::string_view label,
                                std::int32_t count) {
        // The label's A item is one character wider than the label, so the label is preceded by a
        // blank.
        fixed(holds, which, count_line_layout(label), {label, count});
    };

    line(first_line(profile.report_program));
    fixed(LineHolds::input_name, 0, input_name_layout(),
          {input_name_label, as_text(params.input_name)});
    count_line(LineHolds::year_count, 0, year_count_label, params.year_count);
    count_line(LineHolds::record_count, 0, record_count_label, params.record_count);
    // With the period fill this line is empty but still present and tagged, so both fills produce
    // the same number of lines.
    line(std::string(params.fill == Fill::month ? month_fill_note : ""), LineHolds::fill);
    line(std::string(nodata_heading));
    for (std::size_t q = 0; q < profile.quantities.size(); ++q) {
        // There is one count line per quantity, in record order. nodata.counts must have an entry
        // for every quantity of the profile.
        count_line(LineHolds::nodata_count, q, profile.quantities[q].nodata_label,
                   nodata.counts[q]);
    }
    line("");
    line("");
    fixed(LineHolds::period, 0, period_layout(),
          {period_label, period_open, params.first_year, period_between,
           year_after(params.first_year, params.year_count - 1), period_close});
    line("");
    line(rule);
    line("");

    std::vector<textio::OutValue> heading{month_heading};
    for (const Quantity& quantity : profile.quantities) heading.emplace_back(quantity.name);
    heading.emplace_back(dew_point_heading);
    // There is one month label and then one heading per column: the quantity names followed by the
    // dew point. This matches the A items of table_heading_layout, whose widths equal the row
    // layout's, so headings stand above their values.
    fixed(LineHolds::nothing, 0, table_heading_layout(columns), std::move(heading));
    line(rule);
    line("");

    for (std::size_t m = 0; m < months_per_year; ++m) {
        std::vector<textio::OutValue> row{month_labels[m]};
        // means.means holds one array per quantity plus the dew point array last, so each row has
        // exactly `columns` values for the F items. For example, with three quantities there are
        // four means per month.
        for (const auto& quantity_means : means.means) row.emplace_back(quantity_means[m]);
        fixed(LineHolds::month_row, m, table_row_layout(columns), std::move(row));
    }
    line(rule);
    line("");
    line("");
    for (std::string_view legend : profile.legend_lines) line(std::string(legend));
    line("");
    line("");
    line(std::string(credit_line));
    return lines;
}

}  // namespace core
