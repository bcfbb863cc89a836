#include "host/com/com_spreadsheet.h"

#include <cctype>
#include <cstdio>
#include <map>

#include "host/com/com_xlsx.h"

#if defined(CORVANE_HAVE_FREEXL)
#include <freexl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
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

#if defined(CORVANE_HAVE_FREEXL)
namespace {

// The .xls read in this process (see Read_Spreadsheet for why not directly).
std::vector<ConfigEntry> Read_Xls_Here(const std::string& path) {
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
}

// Fields as "<length>:<bytes>", so that any text survives the pipe.
void Put_Field(std::string& out, const std::string& field) {
  out += std::to_string(field.size());
  out += ':';
  out += field;
}

bool Get_Field(const std::string& in, std::size_t& at, std::string& field) {
  const std::size_t colon = in.find(':', at);
  if (colon == std::string::npos || colon == at || colon - at > 12) return false;
  const std::size_t n = std::stoul(in.substr(at, colon - at));
  if (colon + 1 + n > in.size()) return false;
  field = in.substr(colon + 1, n);
  at = colon + 1 + n;
  return true;
}

}  // namespace
#endif

std::vector<ConfigEntry> Read_Spreadsheet(const std::string& path) {
  if (Ends_With(path, ".xlsx")) return Entries_From_Cells(Read_Xlsx_Cells(path));
#if !defined(CORVANE_HAVE_FREEXL)
  throw ConfigError(path + ": this build reads no spreadsheets; write the configuration as text");
#else
  // FreeXL does not survive every hostile file (fuzzing found a sheet that
  // overruns its stack in a string conversion), so the sheet is read in a
  // child process that hands the entries back through a pipe: a reader that
  // crashes becomes a refusal of the file, never a crash of amisim.
  int fds[2];
  if (pipe(fds) != 0) throw ConfigError(path + ": cannot start the .xls reader");
  const pid_t pid = fork();
  if (pid < 0) {
    close(fds[0]);
    close(fds[1]);
    throw ConfigError(path + ": cannot start the .xls reader");
  }
  if (pid == 0) {
    close(fds[0]);
    std::string out;
    try {
      out.assign(1, 'E');
      for (const ConfigEntry& e : Read_Xls_Here(path)) {
        Put_Field(out, e.name);
        Put_Field(out, e.value);
        Put_Field(out, std::to_string(e.line));
      }
    } catch (const std::exception& e) {
      out.assign(1, 'F');
      Put_Field(out, std::string(e.what()));
    }
    for (std::size_t at = 0; at < out.size();) {
      const ssize_t n = write(fds[1], out.data() + at, out.size() - at);
      if (n <= 0) _exit(3);
      at += static_cast<std::size_t>(n);
    }
    _exit(0);
  }
  close(fds[1]);
  std::string in;
  char buffer[65536];
  for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) != 0;) {
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    in.append(buffer, static_cast<std::size_t>(n));
  }
  close(fds[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || in.empty())
    throw ConfigError(path +
                      ": the .xls reader (FreeXL) failed on this file; save the sheet as .xlsx or text");
  std::size_t at = 1;
  std::string field;
  if (in[0] == 'F') {
    if (!Get_Field(in, at, field)) field = path + ": not a readable .xls spreadsheet";
    throw ConfigError(field);
  }
  std::vector<ConfigEntry> entries;
  while (at < in.size()) {
    ConfigEntry e;
    std::string line;
    if (!Get_Field(in, at, e.name) || !Get_Field(in, at, e.value) || !Get_Field(in, at, line))
      throw ConfigError(path + ": the .xls reader's answer was damaged");
    e.line = std::stoi(line);
    entries.push_back(std::move(e));
  }
  return entries;
#endif
}

}  // namespace corvane::amisim::com
