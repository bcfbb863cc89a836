// The committee's COM configuration spreadsheets: .xls (the BIFF format that
// Excel 97-2003 writes) through FreeXL, .xlsx (Office Open XML) through
// libzip and expat (com_xlsx.h).
//
// In the first worksheet, each text cell that names a COM parameter
// (Is_Com_Parameter) takes the cell to its right as the value: a number, or a
// text such as "[-12:1:0]" read as com_config.h reads values. Other text in
// the first column is returned under its own name so that the caller can say
// it was skipped. The entry's line is the spreadsheet's row (from 1).
//
// FreeXL reads the .xls in a child process (fork), whose crash on a hostile
// file becomes a refusal of the file. Builds without FreeXL, libzip and expat (the Windows cross build)
// refuse spreadsheets.
#ifndef CORVANE_HOST_COM_COM_SPREADSHEET_H
#define CORVANE_HOST_COM_COM_SPREADSHEET_H

#include <string>
#include <vector>

#include "host/com/com_config.h"

namespace corvane::amisim::com {

// Whether path ends in .xls or .xlsx (any case).
bool Is_Spreadsheet(const std::string& path);

// The entries of the spreadsheet at path. Throws ConfigError naming the file
// (and the row of a value that cannot be read).
std::vector<ConfigEntry> Read_Spreadsheet(const std::string& path);

}  // namespace corvane::amisim::com

#endif  // CORVANE_HOST_COM_COM_SPREADSHEET_H
