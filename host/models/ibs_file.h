// A minimal reader of IBIS files, for what a host needs to find an AMI model:
// the keywords, the models, and each model's [Algorithmic Model] Executable
// lines.
//
// Keywords are "[Name]" at the start of a line, compared case-insensitively
// with spaces and underscores taken as equal; "|" (or the character that
// [Comment Char] sets) starts a comment. An [Algorithmic Model] section
// belongs to the [Model] before it and ends at [End Algorithmic Model].
#ifndef CORVANE_HOST_MODELS_IBS_FILE_H
#define CORVANE_HOST_MODELS_IBS_FILE_H

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::amisim {

// One "Executable <platform> <library> <.ami file>" line.
struct IbsExecutable {
  std::string platform;  // e.g. "Linux_gcc_64"
  std::string library;   // file name as written, relative to the .ibs file's folder
  std::string ami_file;  // likewise
  int line = 0;
};

struct IbsModel {
  std::string name;
  std::string model_type;                  // value of Model_type, as written
  std::vector<IbsExecutable> executables;  // from its [Algorithmic Model] section
};

// A [Pin] row: pin, signal_name, model_name, under its [Component].
struct IbsPin {
  std::string component;
  std::string pin;
  std::string signal;
  std::string model;
};

struct IbsFile {
  std::string ibis_version;           // [IBIS Ver]
  std::string file_name;              // [File Name]
  std::vector<std::string> keywords;  // every keyword in file order, normalised (lower case, "_" for spaces)
  std::vector<IbsModel> models;       // in file order
  std::vector<IbsPin> pins;           // every [Pin] row of every [Component], in file order

  bool Has_Keyword(std::string_view normalised) const;
};

class IbsError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Lower case, spaces as underscores: "[Diff Pin]" and "[diff_pin]" give "diff_pin".
std::string Normalise_IbsKeyword(std::string_view keyword);

// Parses IBIS text; throws IbsError on a fault that stops a host (no [IBIS Ver],
// a keyword bracket not closed, an Executable line with other than three
// fields or outside an [Algorithmic Model] section, an [Algorithmic Model]
// outside a [Model] or not ended, no [End]).
IbsFile Parse_IbsFile(std::string_view text);

// The Executable line for the platform of the first model that has one, or of
// the named model, platforms compared by meaning (host/models/platform.h:
// system and word size, any case and compiler). Throws IbsError naming what
// was looked for, the platforms the file offers and what this build loads
// when there is none.
const IbsExecutable& Find_Executable(const IbsFile& ibs, std::string_view model_name,
                                     std::string_view platform);

}  // namespace corvane::amisim

#endif  // CORVANE_HOST_MODELS_IBS_FILE_H
