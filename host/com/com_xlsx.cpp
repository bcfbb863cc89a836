#include "host/com/com_xlsx.h"

#include "host/com/com_config.h"

#if defined(CORVANE_HAVE_XLSX)
#include <expat.h>
#include <zip.h>
#endif

#include <cstring>
#include <exception>
#include <functional>
#include <vector>

namespace corvane::amisim::com {

#if !defined(CORVANE_HAVE_XLSX)

std::map<int, std::map<int, SheetCell>> Read_Xlsx_Cells(const std::string& path) {
  throw ConfigError(path + ": this build reads no .xlsx; save the sheet as text");
}

#else

namespace {

// One ZIP archive, closed on every path out.
class Archive {
 public:
  explicit Archive(const std::string& path) : path_(path) {
    int error = 0;
    zip_ = zip_open(path.c_str(), ZIP_RDONLY, &error);
    if (!zip_) throw ConfigError(path + ": not a readable .xlsx (ZIP) file");
  }
  ~Archive() { zip_discard(zip_); }
  Archive(const Archive&) = delete;
  Archive& operator=(const Archive&) = delete;

  // The part's bytes; false when the archive has no such part.
  bool Read(const std::string& name, std::string& out) const {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat(zip_, name.c_str(), 0, &st) != 0) return false;
    if (!(st.valid & ZIP_STAT_SIZE) || st.size > kMaxXlsxPart)
      throw ConfigError(path_ + ": part " + name + " larger than " + std::to_string(kMaxXlsxPart) + " bytes");
    zip_file_t* f = zip_fopen(zip_, name.c_str(), 0);
    if (!f) throw ConfigError(path_ + ": part " + name + " cannot be read");
    out.resize(static_cast<std::size_t>(st.size));
    const zip_int64_t n = st.size > 0 ? zip_fread(f, out.data(), st.size) : 0;
    zip_fclose(f);
    if (n < 0 || static_cast<zip_uint64_t>(n) != st.size)
      throw ConfigError(path_ + ": part " + name + " is damaged");
    return true;
  }

 private:
  std::string path_;
  zip_t* zip_ = nullptr;
};

// Expat over a whole text: start(name, attributes), text(data), end(name),
// element names without their namespace prefix.
// A handler that throws stops the parser; Parse rethrows once expat is
// freed (nothing thrown crosses expat's C frames).
struct Handlers {
  std::function<void(const std::string&, const char**)> start;
  std::function<void(const char*, int)> text;
  std::function<void(const std::string&)> end;
  XML_Parser parser = nullptr;
  std::exception_ptr failure;
};

template <typename Fn>
void Guarded(void* d, Fn fn) {
  auto* h = static_cast<Handlers*>(d);
  if (h->failure) return;
  try {
    fn(*h);
  } catch (...) {
    h->failure = std::current_exception();
    XML_StopParser(h->parser, XML_FALSE);
  }
}

std::string Local(const char* name) {
  const char* colon = std::strrchr(name, ':');
  return colon ? colon + 1 : name;
}

const char* Attribute(const char** attributes, const char* name) {
  for (int i = 0; attributes[i]; i += 2)
    if (Local(attributes[i]) == name) return attributes[i + 1];
  return nullptr;
}

void Parse(const std::string& xml, Handlers& h, const std::string& what) {
  XML_Parser p = XML_ParserCreate(nullptr);
  if (!p) throw ConfigError(what + ": out of memory");
  h.parser = p;
  h.failure = nullptr;
  XML_SetUserData(p, &h);
  XML_SetElementHandler(
      p,
      [](void* d, const XML_Char* name, const XML_Char** attributes) {
        Guarded(d, [&](Handlers& hh) {
          if (hh.start) hh.start(Local(name), attributes);
        });
      },
      [](void* d, const XML_Char* name) {
        Guarded(d, [&](Handlers& hh) {
          if (hh.end) hh.end(Local(name));
        });
      });
  XML_SetCharacterDataHandler(p, [](void* d, const XML_Char* s, int len) {
    Guarded(d, [&](Handlers& hh) {
      if (hh.text) hh.text(s, len);
    });
  });
  const bool ok = XML_Parse(p, xml.data(), static_cast<int>(xml.size()), 1) == XML_STATUS_OK;
  const std::string error = ok ? "" : XML_ErrorString(XML_GetErrorCode(p));
  const unsigned long line = ok ? 0 : XML_GetCurrentLineNumber(p);
  XML_ParserFree(p);
  if (h.failure) std::rethrow_exception(h.failure);
  if (!ok) throw ConfigError(what + " line " + std::to_string(line) + ": " + error);
}

// "AB12" -> column 27, row 11 (from 0); false when it is no cell reference.
bool Cell_Ref(const char* ref, int& row, int& column) {
  column = 0;
  int letters = 0;
  for (; *ref >= 'A' && *ref <= 'Z'; ++ref, ++letters) {
    if (letters >= 3) return false;
    column = column * 26 + (*ref - 'A' + 1);
  }
  if (letters == 0 || *ref == 0) return false;
  row = 0;
  int digits = 0;
  for (; *ref >= '0' && *ref <= '9'; ++ref, ++digits) {
    if (digits >= 7) return false;
    row = row * 10 + (*ref - '0');
  }
  if (digits == 0 || *ref != 0 || row < 1) return false;
  column -= 1;
  row -= 1;
  return true;
}

}  // namespace

std::map<int, std::map<int, SheetCell>> Read_Xlsx_Cells(const std::string& path) {
  const Archive zip(path);
  // The first sheet's part, through the workbook's relationships.
  std::string sheet_part = "xl/worksheets/sheet1.xml";
  std::string xml;
  if (zip.Read("xl/workbook.xml", xml)) {
    std::string first_id;
    Handlers h;
    h.start = [&](const std::string& name, const char** a) {
      if (name == "sheet" && first_id.empty())
        if (const char* id = Attribute(a, "id")) first_id = id;
    };
    Parse(xml, h, path + " xl/workbook.xml");
    std::string rels;
    if (!first_id.empty() && zip.Read("xl/_rels/workbook.xml.rels", rels)) {
      Handlers r;
      r.start = [&](const std::string& name, const char** a) {
        const char* id = Attribute(a, "Id");
        const char* target = Attribute(a, "Target");
        if (name == "Relationship" && id && target && first_id == id) {
          const std::string t = target;
          sheet_part = t.rfind('/', 0) == 0 ? t.substr(1) : "xl/" + t;
        }
      };
      Parse(rels, r, path + " xl/_rels/workbook.xml.rels");
    }
  }
  std::vector<std::string> shared;
  if (zip.Read("xl/sharedStrings.xml", xml)) {
    bool in_t = false;
    Handlers h;
    h.start = [&](const std::string& name, const char**) {
      if (name == "si") shared.emplace_back();
      if (name == "t") in_t = true;
    };
    h.text = [&](const char* s, int len) {
      if (in_t && !shared.empty()) shared.back().append(s, static_cast<std::size_t>(len));
    };
    h.end = [&](const std::string& name) {
      if (name == "t") in_t = false;
    };
    Parse(xml, h, path + " xl/sharedStrings.xml");
  }
  if (!zip.Read(sheet_part, xml)) throw ConfigError(path + ": no worksheet " + sheet_part);
  std::map<int, std::map<int, SheetCell>> rows;
  int row = -1, column = -1;
  std::string type, value, inline_text;
  bool in_v = false, in_t = false, in_cell = false;
  Handlers h;
  h.start = [&](const std::string& name, const char** a) {
    if (name == "c") {
      in_cell = true;
      const char* ref = Attribute(a, "r");
      if (!ref || !Cell_Ref(ref, row, column)) row = column = -1;
      const char* t = Attribute(a, "t");
      type = t ? t : "n";
      value.clear();
      inline_text.clear();
    } else if (in_cell && name == "v") {
      in_v = true;
    } else if (in_cell && name == "t") {
      in_t = true;
    }
  };
  h.text = [&](const char* s, int len) {
    if (in_v) value.append(s, static_cast<std::size_t>(len));
    if (in_t) inline_text.append(s, static_cast<std::size_t>(len));
  };
  h.end = [&](const std::string& name) {
    if (name == "v") in_v = false;
    if (name == "t") in_t = false;
    if (name != "c") return;
    in_cell = false;
    if (row < 0) return;
    SheetCell cell;
    if (type == "s") {
      char* end = nullptr;
      const long i = std::strtol(value.c_str(), &end, 10);
      if (end == value.c_str() || *end != 0 || i < 0 || static_cast<std::size_t>(i) >= shared.size())
        throw ConfigError(path + ": cell " + std::to_string(row + 1) + "," + std::to_string(column + 1) +
                          " names shared string " + value + ", which the workbook lacks");
      cell = {shared[static_cast<std::size_t>(i)], true};
    } else if (type == "inlineStr") {
      cell = {inline_text, true};
    } else if (type == "str") {
      cell = {value, true};
    } else {
      cell = {value, false};
    }
    rows[row][column] = cell;
  };
  Parse(xml, h, path + " " + sheet_part);
  return rows;
}

#endif

}  // namespace corvane::amisim::com
