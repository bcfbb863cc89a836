// The committee's configuration sheets: an .xls written here in the BIFF8
// format (an OLE compound file holding a "Workbook" stream with a shared
// string table and text cells) and an .xlsx (a ZIP of XML parts, written
// through libzip) read to the same set as the text.
#include "host/com/com_spreadsheet.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/com/com_builtin.h"
#include "tests/host/fake_model.h"

namespace corvane::amisim::com {
namespace {

using Bytes = std::vector<std::uint8_t>;

void Put16(Bytes& b, unsigned v) {
  b.push_back(static_cast<std::uint8_t>(v & 0xFF));
  b.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
}
void Put32(Bytes& b, std::uint32_t v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}
void Append(Bytes& out, const Bytes& more) {
  for (std::uint8_t x : more) out.push_back(x);
}
void Record(Bytes& out, unsigned type, const Bytes& body) {
  Put16(out, type);
  Put16(out, static_cast<unsigned>(body.size()));
  Append(out, body);
}
Bytes Bof(unsigned kind) {
  Bytes b;
  Put16(b, 0x0600);  // BIFF8
  Put16(b, kind);    // 0x0005 workbook globals, 0x0010 worksheet
  Put16(b, 0x0DBB);
  Put16(b, 0x07CC);
  Put32(b, 0);
  Put32(b, 0x06);
  return b;
}

// A workbook stream of one sheet: rows of (name, value) text cells.
Bytes Workbook(const std::vector<std::pair<std::string, std::string>>& rows) {
  std::vector<std::string> strings;
  for (const auto& [n, v] : rows) {
    strings.push_back(n);
    strings.push_back(v);
  }
  Bytes sst;
  Put32(sst, static_cast<std::uint32_t>(strings.size()));
  Put32(sst, static_cast<std::uint32_t>(strings.size()));
  for (const std::string& s : strings) {
    Put16(sst, static_cast<unsigned>(s.size()));
    sst.push_back(0);  // 8-bit characters
    for (char ch : s) sst.push_back(static_cast<std::uint8_t>(ch));
  }
  const std::string sheet_name = "COM";
  auto globals = [&](std::uint32_t sheet_at) {
    Bytes g;
    Record(g, 0x0809, Bof(0x0005));
    Bytes bs;
    Put32(bs, sheet_at);
    Put16(bs, 0);
    bs.push_back(static_cast<std::uint8_t>(sheet_name.size()));
    bs.push_back(0);
    for (char ch : sheet_name) bs.push_back(static_cast<std::uint8_t>(ch));
    Record(g, 0x0085, bs);
    Record(g, 0x00FC, sst);
    Record(g, 0x000A, {});
    return g;
  };
  Bytes out = globals(0);
  out = globals(static_cast<std::uint32_t>(out.size()));
  Record(out, 0x0809, Bof(0x0010));
  Bytes dim;
  Put32(dim, 0);
  Put32(dim, static_cast<std::uint32_t>(rows.size()));
  Put16(dim, 0);
  Put16(dim, 2);
  Put16(dim, 0);
  Record(out, 0x0200, dim);
  for (std::size_t r = 0; r < rows.size(); ++r)
    for (unsigned c = 0; c < 2; ++c) {
      Bytes cell;
      Put16(cell, static_cast<unsigned>(r));
      Put16(cell, c);
      Put16(cell, 0);
      Put32(cell, static_cast<std::uint32_t>(2 * r + c));
      Record(out, 0x00FD, cell);  // LABELSST
    }
  Record(out, 0x000A, {});
  return out;
}

// An OLE compound file (version 3, 512-byte sectors) holding one stream.
Bytes Compound_File(Bytes stream) {
  if (stream.size() < 4096) stream.resize(4096, 0);  // below 4096 bytes it would live in the mini stream
  const std::uint32_t data_sectors = static_cast<std::uint32_t>((stream.size() + 511) / 512);
  const std::uint32_t size = static_cast<std::uint32_t>(stream.size());
  stream.resize(data_sectors * 512, 0);
  Bytes f;
  const std::uint8_t magic[] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
  for (std::uint8_t x : magic) f.push_back(x);
  f.resize(24, 0);  // CLSID
  Put16(f, 0x003E);
  Put16(f, 0x0003);
  Put16(f, 0xFFFE);
  Put16(f, 9);
  Put16(f, 6);
  f.resize(44, 0);
  Put32(f, 1);           // FAT sectors
  Put32(f, 1);           // first directory sector
  Put32(f, 0);           // transaction
  Put32(f, 4096);        // mini stream cutoff
  Put32(f, 0xFFFFFFFE);  // no mini FAT
  Put32(f, 0);
  Put32(f, 0xFFFFFFFE);  // no DIFAT sectors
  Put32(f, 0);
  Put32(f, 0);  // DIFAT[0]: the FAT is sector 0
  for (int i = 1; i < 109; ++i) Put32(f, 0xFFFFFFFF);
  // Sector 0: the FAT. 1: the directory. 2..: the stream.
  Bytes fat;
  Put32(fat, 0xFFFFFFFD);
  Put32(fat, 0xFFFFFFFE);
  for (std::uint32_t s = 0; s < data_sectors; ++s) Put32(fat, s + 1 < data_sectors ? s + 3 : 0xFFFFFFFE);
  fat.resize(512, 0xFF);
  auto entry = [](const std::string& name, std::uint8_t type, std::uint32_t child, std::uint32_t start,
                  std::uint32_t bytes) {
    Bytes e;
    for (char ch : name) Put16(e, static_cast<unsigned char>(ch));
    e.resize(64, 0);
    Put16(e, static_cast<unsigned>(2 * (name.size() + 1)));
    e.push_back(type);
    e.push_back(1);  // black
    Put32(e, 0xFFFFFFFF);
    Put32(e, 0xFFFFFFFF);
    Put32(e, child);
    e.resize(116, 0);
    Put32(e, start);
    Put32(e, bytes);
    Put32(e, 0);
    return e;
  };
  Bytes dir = entry("Root Entry", 5, 1, 0xFFFFFFFE, 0);
  const Bytes book = entry("Workbook", 2, 0xFFFFFFFF, 2, size);
  Append(dir, book);
  for (int i = 0; i < 2; ++i) {
    Bytes empty(128, 0);
    for (int k = 68; k < 80; ++k) empty[static_cast<std::size_t>(k)] = 0xFF;
    Append(dir, empty);
  }
  Append(f, fat);
  Append(f, dir);
  Append(f, stream);
  return f;
}

std::string Write(const std::string& stem, const Bytes& b) {
  const std::string path = testing::TempPath(stem);
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
  return path;
}

std::vector<std::pair<std::string, std::string>> Rows_Of(const std::string& text) {
  std::vector<std::pair<std::string, std::string>> rows = {{"Parameter", "Setting"}};
  for (const ConfigEntry& e : Entries_From_Text(text, "t")) rows.push_back({e.name, e.value});
  return rows;
}

TEST(ComSpreadsheet, SheetReadsToTheSameSetAsItsText) {
  const std::string text = Builtin_Config_Text("100GBASE-KR1");
  auto rows = Rows_Of(text);
  rows.push_back({"Port Order", "[1 3 2 4]"});  // another program's setting: skipped and named
  const std::string path = Write("kr1.xls", Compound_File(Workbook(rows)));
  std::vector<std::string> skipped;
  const ComConfig sheet = Read_Config_File(path, &skipped);
  const ComConfig want = Config_From_Entries(Entries_From_Text(text, "t"), "t");
  EXPECT_EQ(Config_Text(sheet), Config_Text(want));
  EXPECT_EQ(skipped, (std::vector<std::string>{"Parameter", "Port Order"}));
}

TEST(ComSpreadsheet, FaultsNameTheRow) {
  auto rows = Rows_Of(Builtin_Config_Text("100GBASE-KR4"));
  rows[5].second = "[0.1 oops]";  // row 6 of the sheet
  const std::string bad = Write("bad.xls", Compound_File(Workbook(rows)));
  try {
    Read_Config_File(bad);
    ADD_FAILURE();
  } catch (const ConfigError& e) {
    EXPECT_NE(std::string(e.what()).find(bad + " line 6: " + rows[5].first + ": cannot read"),
              std::string::npos)
        << e.what();
  }
  const std::string junk = testing::TempFile("junk.xls", "not a spreadsheet");
  EXPECT_THROW(Read_Config_File(junk), ConfigError);
  // A sheet on which FreeXL overran its stack (found by fuzzing): refused,
  // whatever the reader does in its child process.
  EXPECT_THROW(Read_Config_File(std::string(CORVANE_SOURCE_DIR) +
                                "/fuzz/corpus/host_com_sheet/freexl_stack_overrun.xls"),
               ConfigError);
}

// An .xlsx of the rows: names as shared strings (the first split into two
// rich-text runs), values as inline strings or, when plain numbers, numeric
// cells; the sheet is found through the workbook's relationship.
std::string Write_Xlsx(const std::string& stem, const std::vector<std::pair<std::string, std::string>>& rows,
                       const std::string& bad_shared_index = "") {
  std::string shared =
      "<?xml version=\"1.0\"?><sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">";
  std::string sheet =
      "<?xml version=\"1.0\"?><worksheet "
      "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>";
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const auto& [name, value] = rows[r];
    if (r == 1)
      shared += "<si><r><t>" + name.substr(0, 2) + "</t></r><r><t>" + name.substr(2) + "</t></r></si>";
    else
      shared += "<si><t>" + name + "</t></si>";
    const std::string row = std::to_string(r + 1);
    const std::string index = (r == 3 && !bad_shared_index.empty()) ? bad_shared_index : std::to_string(r);
    sheet += "<row r=\"" + row + "\"><c r=\"A" + row + "\" t=\"s\"><v>" + index + "</v></c>";
    char* end = nullptr;
    std::strtod(value.c_str(), &end);
    if (!value.empty() && *end == 0)
      sheet += "<c r=\"B" + row + "\"><v>" + value + "</v></c>";
    else
      sheet += "<c r=\"B" + row + "\" t=\"inlineStr\"><is><t>" + value + "</t></is></c>";
    sheet += "</row>";
  }
  shared += "</sst>";
  sheet += "</sheetData></worksheet>";
  const std::string workbook =
      "<?xml version=\"1.0\"?><workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
      "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><sheets>"
      "<sheet name=\"COM\" sheetId=\"1\" r:id=\"rId3\"/><sheet name=\"Other\" sheetId=\"2\" r:id=\"rId1\"/>"
      "</sheets></workbook>";
  const std::string rels =
      "<?xml version=\"1.0\"?><Relationships "
      "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
      "<Relationship Id=\"rId1\" Target=\"worksheets/sheet1.xml\"/>"
      "<Relationship Id=\"rId3\" Target=\"worksheets/sheet7.xml\"/></Relationships>";
  const std::string other = "<worksheet><sheetData/></worksheet>";
  const std::string path = testing::TempPath(stem);
  int error = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  EXPECT_NE(z, nullptr);
  const std::pair<const char*, const std::string*> parts[] = {{"xl/workbook.xml", &workbook},
                                                              {"xl/_rels/workbook.xml.rels", &rels},
                                                              {"xl/sharedStrings.xml", &shared},
                                                              {"xl/worksheets/sheet7.xml", &sheet},
                                                              {"xl/worksheets/sheet1.xml", &other}};
  for (const auto& [name, text] : parts) {
    zip_source_t* src = zip_source_buffer(z, text->data(), text->size(), 0);
    EXPECT_GE(zip_file_add(z, name, src, ZIP_FL_OVERWRITE), 0);
  }
  EXPECT_EQ(zip_close(z), 0);  // compresses and writes the parts while the texts live
  return path;
}

TEST(ComSpreadsheet, XlsxReadsToTheSameSetAsItsText) {
  const std::string text = Builtin_Config_Text("100GBASE-CR1");
  auto rows = Rows_Of(text);
  const std::string path = Write_Xlsx("cr1.xlsx", rows);
  std::vector<std::string> skipped;
  const ComConfig sheet = Read_Config_File(path, &skipped);
  EXPECT_EQ(Config_Text(sheet), Config_Text(Config_From_Entries(Entries_From_Text(text, "t"), "t")));
  EXPECT_EQ(skipped, (std::vector<std::string>{"Parameter"}));
  try {
    Read_Config_File(Write_Xlsx("bad.xlsx", rows, "999"));
    ADD_FAILURE();
  } catch (const ConfigError& e) {
    EXPECT_NE(std::string(e.what()).find("names shared string 999, which the workbook lacks"),
              std::string::npos)
        << e.what();
  }
  EXPECT_THROW(Read_Config_File(testing::TempFile("junk.xlsx", "not a zip")), ConfigError);
}

}  // namespace
}  // namespace corvane::amisim::com
