#include "host/com/com_spreadsheet.h"

#include <cctype>
#include <cstdio>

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

}  // namespace

bool Is_Spreadsheet(const std::string& path) { return Ends_With(path, ".xls") || Ends_With(path, ".xlsx"); }

std::vector<ConfigEntry> Read_Spreadsheet(const std::string& path) {
  if (Ends_With(path, ".xlsx"))
    throw ConfigError(path +
                      ": .xlsx is not read (no Debian library reads it); save the sheet as .xls or text");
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
  for (unsigned r = 0; r < rows; ++r) {
    for (unsigned short c = 0; c + 1 < columns; ++c) {
      bool is_text = false;
      const std::string name = Cell_Text(book, r, c, is_text);
      if (!is_text || name.empty()) continue;
      bool value_is_text = false;
      const std::string value = Cell_Text(book, r, static_cast<unsigned short>(c + 1), value_is_text);
      if (Is_Com_Parameter(name)) {
        out.push_back({name, value, static_cast<int>(r + 1)});
        ++c;
      } else if (c == 0 && !value.empty()) {
        out.push_back({name, value, static_cast<int>(r + 1)});  // skipped by the caller, and named
      }
    }
  }
  freexl_close(book);
  return out;
#endif
}

}  // namespace corvane::amisim::com
