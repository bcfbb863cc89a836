#include "host/reports/output_files.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <system_error>

namespace corvane::amisim {

namespace fs = std::filesystem;

namespace {

constexpr const char* kListHeader =
    "# files an amisim run wrote into this folder; later runs replace only these";

}  // namespace

AtomicFile::AtomicFile(const std::string& path) : path_(path) {
  const fs::path target(path);
  std::string name(1, '.');
  name += target.filename().string();
  name += ".amisim-";
  name += std::to_string(getpid());
  name += ".tmp";
  temp_ = (target.parent_path() / name).string();
  out_.open(temp_, std::ios::out | std::ios::trunc | std::ios::binary);
  if (!out_) throw OutputError("cannot write " + path + " (temporary file " + temp_ + ")");
}

AtomicFile::~AtomicFile() {
  if (committed_) return;
  out_.close();
  std::error_code ec;
  fs::remove(temp_, ec);
}

void AtomicFile::Commit() {
  out_.flush();
  const bool written = static_cast<bool>(out_);
  out_.close();
  if (!written || out_.fail()) throw OutputError("cannot write " + path_ + " (disk full?)");
  std::error_code ec;
  fs::rename(temp_, path_, ec);
  if (ec) throw OutputError("cannot write " + path_ + ": " + ec.message());
  committed_ = true;
}

OutputFolder::OutputFolder(const std::string& dir) : dir_(dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec || !fs::is_directory(dir, ec)) throw OutputError("cannot create folder " + dir);
  std::ifstream list(Path(kListName));
  std::string line;
  if (list && std::getline(list, line) && line == kListHeader) {
    while (std::getline(list, line)) {
      if (!line.empty()) ours_.insert(line);
    }
  }
}

std::string OutputFolder::Path(const std::string& name) const { return (fs::path(dir_) / name).string(); }

void OutputFolder::Claim(const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    std::error_code ec;
    if (fs::symlink_status(Path(name), ec).type() != fs::file_type::not_found && ours_.count(name) == 0) {
      throw OutputError(Path(name) +
                        " exists and was not written by amisim: not replaced (choose another -o "
                        "folder, or move the file)");
    }
  }
  for (const std::string& name : names) ours_.insert(name);
  AtomicFile list(Path(kListName));
  list.out() << kListHeader << '\n';
  for (const std::string& name : ours_) list.out() << name << '\n';
  list.Commit();
}

}  // namespace corvane::amisim
