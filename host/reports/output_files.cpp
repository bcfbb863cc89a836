#include "host/reports/output_files.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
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

void OutputFolder::Check_Usable(const std::string& dir) {
  // The folder, or the nearest of its parents that exists, must be a folder
  // this process may write into.
  fs::path at = dir.empty() ? fs::path(".") : fs::path(dir);
  std::error_code ec;
  while (!fs::exists(fs::symlink_status(at, ec)) && at.has_parent_path() && at.parent_path() != at)
    at = at.parent_path();
  if (!fs::exists(at, ec)) at = ".";
  const char* reason = nullptr;
  if (!fs::is_directory(at, ec)) {
    reason = std::strerror(ENOTDIR);
  } else if (access(at.string().c_str(), W_OK | X_OK) != 0) {
    reason = std::strerror(errno);
  }
  if (reason != nullptr) {
    const bool self = at == fs::path(dir);
    throw OutputError("cannot create folder " + dir + ": " + (self ? "" : at.string() + ": ") + reason);
  }
}

OutputFolder::OutputFolder(const std::string& dir) : dir_(dir) {
  Check_Usable(dir);
  std::ifstream list(Path(kListName));
  std::string line;
  if (list && std::getline(list, line) && line == kListHeader) {
    while (std::getline(list, line)) {
      if (!line.empty()) ours_.insert(line);
    }
  }
}

std::string OutputFolder::Path(const std::string& name) const { return (fs::path(dir_) / name).string(); }

void OutputFolder::Check_Claim(const std::vector<std::string>& names) const {
  for (const std::string& name : names) {
    std::error_code ec;
    if (fs::symlink_status(Path(name), ec).type() != fs::file_type::not_found && ours_.count(name) == 0) {
      throw OutputError(Path(name) +
                        " exists and was not written by amisim: not replaced (choose another -o "
                        "folder, or move the file)");
    }
  }
}

void OutputFolder::Claim(const std::vector<std::string>& names) {
  Check_Claim(names);
  for (const std::string& name : names) ours_.insert(name);
  Write_List();
}

void OutputFolder::Claim_Run(const std::vector<std::string>& names) {
  Claim(names);
  // What an earlier run wrote here and this one will not: removed, so that
  // the folder never holds two runs' files side by side.
  const std::set<std::string> now(names.begin(), names.end());
  bool removed = false;
  for (auto it = ours_.begin(); it != ours_.end();) {
    if (now.count(*it) != 0) {
      ++it;
      continue;
    }
    std::error_code ec;
    fs::remove(Path(*it), ec);
    if (ec) throw OutputError("cannot remove " + Path(*it) + ", left by an earlier run: " + ec.message());
    it = ours_.erase(it);
    removed = true;
  }
  if (removed) Write_List();
}

void OutputFolder::Write_List() {
  std::error_code ec;
  fs::create_directories(dir_, ec);
  if (ec) throw OutputError("cannot create folder " + dir_ + ": " + ec.message());
  AtomicFile list(Path(kListName));
  list.out() << kListHeader << '\n';
  for (const std::string& name : ours_) list.out() << name << '\n';
  list.Commit();
}

}  // namespace corvane::amisim
