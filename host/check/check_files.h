// Checks of the files against the library:
//   ibs_executable     the .ibs Executable line for the platform (by meaning)
//                      names a shared object whose header (ELF or PE class
//                      and machine) fits the line's platform and this build,
//                      that loads (dlopen RTLD_NOW), and an .ami
//                      file that exists; before IBIS 7.0 neither path may hold
//                      a folder
//   exports            AMI_Init and AMI_Close exported; AMI_GetWave exported
//                      exactly when GetWave_Exists is True
//   ami_parses         the .ami file parses and reads as a definition
//   ami_reserved       Reserved_Parameters before Model_Specific, AMI_Version
//                      first in it, the required reserved parameters present,
//                      every reserved parameter this checker knows with its
//                      Usage and Type, and none of them under Model_Specific
//   ami_range_defaults every Range, Increment and Steps holds min <= max with
//                      its typical value and Default inside; a List's Default
//                      is one of its entries
//   ami_out_defaults   no Default on an Out parameter
#ifndef CORVANE_TOOLS_AMISIM_CHECK_FILES_H
#define CORVANE_TOOLS_AMISIM_CHECK_FILES_H

#include <string>
#include <vector>

#include "host/check/check_runner.h"
#include "host/models/ami_tree.h"

namespace corvane::amisim {

std::vector<CheckSpec> File_Checks();

// Removes Default from every parameter of Usage Out in the tree (they would
// stop the definition from reading) and returns their names, so that the
// other checks can run while ami_out_defaults reports them.
std::vector<std::string> Drop_Out_Defaults(AmiNode& tree);

// The library file's own header (ELF or PE: system, word size, machine)
// against its Executable line's platform token and this build: "" when they
// agree, else "<path> is <the reason>".
std::string Library_File_Mismatch(const std::string& path, const std::string& platform);

}  // namespace corvane::amisim

#endif  // CORVANE_TOOLS_AMISIM_CHECK_FILES_H
