#include "host/com/com_spreadsheet.h"

#include <cctype>
#include <cstdio>
#include <map>

#include "host/com/com_xlsx.h"

#if defined(CORVANE_HAVE_FREEXL)
#include <freexl.h>
#endif

namespace corvane::amisim::com {
namespace {

bool Ends_With(const std::string& path, const char* ending) {
  const std::string e = ending;
  if (path.size() < e.size()) return false;
  for (std::size_t i = 0; i < e.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(path[path.size() - e.size() + i])) != e[i]) return false;
  return true;
}

#if defined(CORVANE_HAVE_FREEXL)
// A cell as text: numbers with 17 significant digits, empty for none.
std::string Cell_Text(const void* book, unsigned row, unsigned short column, bool& is_text) {
  FreeXL_CellValue cell;
  is_text = false;
  if (freexl_get_cell_value(book, row, column, &cell) != FREEXL_OK) return "";
  char b[40];
  switch (cell.type) {
    case FREEXL_CELL_INT:
      std::snprintf(b, sizeof b, "%d", cell.value.int_value);
      return b;
    case FREEXL_CELL_DOUBLE:
      std::snprintf(b, sizeof b, "%.17g", cell.value.double_value);
      return b;
    case FREEXL_CELL_TEXT:
    case FREEXL_CELL_SST_TEXT:
      is_text = true;
      return cell.value.text_value ? cell.value.text_value : "";
    default:
      return "";
  }
}
#endif

// Name-value entries from a sheet's cells (see the header).
std::vector<ConfigEntry> Entries_From_Cells(const std::map<int, std::map<int, SheetCell>>& rows) {
  std::vector<ConfigEntry> out;
  for (const auto& [r, cells] : rows) {
    for (auto it = cells.begin(); it != cells.end(); ++it) {
      const auto& [c, cell] = *it;
      if (!cell.is_text || cell.text.empty()) continue;
      auto next = cells.find(c + 1);
      const std::string value = next == cells.end() ? "" : next->second.text;
      if (Is_Com_Parameter(cell.text)) {
        out.push_back({cell.text, value, r + 1});
        if (next != cells.end()) it = next;
      } else if (c == 0 && !value.empty()) {
        out.push_back({cell.text, value, r + 1});  // skipped by the caller, and named
      }
    }
  }
  return out;
}

}  // namespace

bool Is_Spreadsheet(const std::string& path) { return Ends_With(path, ".xls") || Ends_With(path, ".xlsx"); }

std::vector<ConfigEntry> Read_Spreadsheet(const std::string& path) {
  if (Ends_With(path, ".xlsx")) return Entries_From_Cells(Read_Xlsx_Cells(path));
#if !defined(CORVANE_HAVE_FREEXL)
  throw ConfigError(path + ": this build reads no spreadsheets; write the configuration as text");
#else
  const void* book = nullptr;
  if (freexl_open(path.c_str(), &book) != FREEXL_OK) {
    if (book) freexl_close(book);
    throw ConfigError(path + ": not a readable .xls spreadsheet");
  }
  std::vector<ConfigEntry> out;
  unsigned rows = 0;
  unsigned short columns = 0;
  if (freexl_select_active_worksheet(book, 0) != FREEXL_OK ||
      freexl_worksheet_dimensions(book, &rows, &columns) != FREEXL_OK) {
    freexl_close(book);
    throw ConfigError(path + ": the spreadsheet has no worksheet");
  }
  std::map<int, std::map<int, SheetCell>> cells;
  for (unsigned r = 0; r < rows; ++r)
    for (unsigned short c = 0; c < columns; ++c) {
      bool is_text = false;
      std::string text = Cell_Text(book, r, c, is_text);
      if (!text.empty()) cells[static_cast<int>(r)][c] = {std::move(text), is_text};
    }
  out = Entries_From_Cells(cells);
  freexl_close(book);
  return out;
#endif
}

}  // namespace corvane::amisim::com
