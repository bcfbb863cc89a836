// The cells of the first worksheet of an Office Open XML workbook (.xlsx):
// a ZIP archive (read through libzip) of XML parts (parsed by expat).
//
// The first sheet is the first <sheet> of xl/workbook.xml, found through its
// relationship in xl/_rels/workbook.xml.rels. Cells: t="s" indexes
// xl/sharedStrings.xml (rich-text runs joined), t="inlineStr" holds its text,
// t="str" a formula's text result; others are numbers (their <v> as
// written) or booleans. Every part read is at most kMaxXlsxPart bytes.
// Builds without libzip and expat (the Windows cross build) refuse .xlsx.
#ifndef CORVANE_HOST_COM_COM_XLSX_H
#define CORVANE_HOST_COM_COM_XLSX_H

#include <cstddef>
#include <map>
#include <string>

namespace corvane::amisim::com {

inline constexpr std::size_t kMaxXlsxPart = 64u << 20;

struct SheetCell {
  std::string text;
  bool is_text = false;  // a string cell (else a number or a boolean)
};

// rows[row][column], both from 0. Throws ConfigError "<file>: <fault>".
std::map<int, std::map<int, SheetCell>> Read_Xlsx_Cells(const std::string& path);

}  // namespace corvane::amisim::com

#endif  // CORVANE_HOST_COM_COM_XLSX_H
