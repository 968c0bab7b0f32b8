// The report's lines as layouts of items, built from the widths and texts
// of report_layout.h.
#include "core/report_layout.h"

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
    return std::string(static_cast<std::size_t>(month_label_width + column_width * columns + 1),
                       '_');
}

}  // namespace core
