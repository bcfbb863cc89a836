#include "host/sweep/sweep_merge_command.h"

#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "host/models/closest_word.h"
#include "host/models/text_input.h"
#include "host/sweep/sweep_files.h"

namespace corvane::amisim {

namespace fs = std::filesystem;

namespace {

const char* Sweep_Merge_Help_Text() {
  return R"(NAME
       amisim sweep-merge - join the shards of a sweep

SYNOPSIS
       amisim sweep-merge -o OUT DIR...

DESCRIPTION
       Joins the sweep.csv files of the shards' folders (one per shard of
       amisim sweep --shard I/N, in any order) into OUT/sweep.csv in grid
       order, the same file a whole run writes. Shards of different commands
       or shard counts, a missing or unfinished shard, and an OUT holding
       another sweep are refused with exit status 2, before anything is
       written.
)";
}

}  // namespace

int Sweep_Merge_Main(int argc, const char* const* argv, std::FILE* out, std::FILE* err) {
  std::string out_dir;
  std::vector<std::string> dirs;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "-h" || arg == "--help") {
      std::fputs(Sweep_Merge_Help_Text(), out);
      return 0;
    }
    if (arg == "-o" || arg == "--out") {
      if (i + 1 >= argc) {
        std::fprintf(err, "amisim: %s needs a value\n", arg.c_str());
        return 2;
      }
      out_dir = argv[++i];
    } else if (arg.rfind("--out=", 0) == 0) {
      out_dir = arg.substr(6);
    } else if (arg.size() > 1 && arg[0] == '-') {
      std::fprintf(err, "amisim: unknown option %s%s (see amisim sweep-merge --help)\n", arg.c_str(),
                   Did_You_Mean(arg, {"--out", "--help"}).c_str());
      return 2;
    } else {
      dirs.push_back(arg);
    }
  }
  if (out_dir.empty()) {
    std::fprintf(err, "amisim: sweep-merge needs -o OUT\n");
    return 2;
  }
  try {
    Merge_Shards(dirs, out_dir);
  } catch (const std::exception& e) {
    std::fprintf(err, "amisim: %s\n", Escaped(e.what(), 4096).c_str());
    return 2;
  }
  std::fprintf(out, "merged       %zu shards into %s\n", dirs.size(),
               (fs::path(out_dir) / "sweep.csv").string().c_str());
  return 0;
}

}  // namespace corvane::amisim
