// How amisim writes files: each one whole or not at all, and only where it
// may.
//
// AtomicFile writes under a temporary name in the target's own folder
// (".<name>.amisim-<pid>.tmp") and renames it over the target only when the
// content is complete and flushed, so an interrupted run (Ctrl-C, a model
// that crashes the process, a full disk) never leaves a truncated file under
// the target's name; at worst a dot-file with ".tmp" at the end.
//
// OutputFolder keeps the rule for -o DIR: a run writes only files of names it
// claims, and it replaces an existing file only when an earlier amisim run
// wrote it there. Those names are listed in DIR/.amisim_files, which amisim
// updates (atomically) before it writes them. Any other file in the way stops
// the run before anything is written (the folder itself is created only by
// a claim that passed). A run that claims its whole set of names at once
// (Claim_Run) removes the listed files of an earlier run that it does not
// write, so that the folder holds one run's files; no other file is ever
// deleted.
//
// Every output of amisim (CSV files, pictures, reports) goes through these two.
#ifndef CORVANE_HOST_REPORTS_OUTPUT_FILES_H
#define CORVANE_HOST_REPORTS_OUTPUT_FILES_H

#include <fstream>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace corvane::amisim {

// An output that cannot be written, or may not be; what() names the file.
class OutputError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class AtomicFile {
 public:
  // Opens the temporary file beside path; throws OutputError.
  explicit AtomicFile(const std::string& path);
  ~AtomicFile();  // removes the temporary file unless committed
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  std::ofstream& out() { return out_; }
  // For a writer that fills a file by name (a plotting script): write
  // temp_path(), then Commit.
  const std::string& temp_path() const { return temp_; }
  const std::string& path() const { return path_; }
  // Flushes, closes and renames the temporary file over path; throws
  // OutputError (the target is then left as it was).
  void Commit();

 private:
  std::string path_;
  std::string temp_;
  std::ofstream out_;
  bool committed_ = false;
};

class OutputFolder {
 public:
  // Reads dir's list of amisim's files (dir need not exist yet); throws
  // OutputError when dir could not be created (Check_Usable).
  explicit OutputFolder(const std::string& dir);

  // Throws OutputError when dir is not, and cannot become, a folder this
  // process writes into, with the system's reason ("cannot create folder
  // out/a.txt: Not a directory"); creates nothing. For a check before the
  // long work of a run.
  static void Check_Usable(const std::string& dir);

  // Checks that each name may be written: absent, or written by an earlier
  // amisim run. Throws OutputError naming the first file in the way. Then
  // records the names in the list, before any of them is written (creating
  // dir when missing).
  void Claim(const std::vector<std::string>& names);

  // Claim's check alone: throws as Claim would, records and writes nothing.
  // For a run that checks its folder before its long work.
  void Check_Claim(const std::vector<std::string>& names) const;

  // Claim of every name the run writes; then each listed file of an earlier
  // run that is not among them is removed (and dropped from the list).
  void Claim_Run(const std::vector<std::string>& names);

  // dir / name.
  std::string Path(const std::string& name) const;

  static constexpr const char* kListName = ".amisim_files";

 private:
  void Write_List();

  std::string dir_;
  std::set<std::string> ours_;  // names an amisim run wrote here
};

}  // namespace corvane::amisim

#endif  // CORVANE_HOST_REPORTS_OUTPUT_FILES_H
