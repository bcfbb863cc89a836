#include "host/check/check_report.h"

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "host/models/text_input.h"

namespace corvane::amisim {

namespace {

// Markdown table cell: no line breaks, "|" escaped.
std::string Cell(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (c == '|') {
      out += "\\|";
    } else if (c == '\n' || c == '\r') {
      out += ' ';
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

void Print_Check_Line(std::FILE* out, const CheckResult& r) {
  // One line per check, whatever a model's text in the reason holds.
  std::fprintf(out, "%s  %-22s %s\n", Verdict_Name(r.verdict), r.id.c_str(), Escaped(r.reason, 2000).c_str());
  std::fflush(out);
}

std::string Count_Line(const std::vector<CheckResult>& results) {
  int counts[4] = {0, 0, 0, 0};
  for (const CheckResult& r : results) ++counts[static_cast<int>(r.verdict)];
  return std::to_string(counts[0]) + " passed, " + std::to_string(counts[1]) + " failed, " +
         std::to_string(counts[2]) + " skipped" +
         (counts[3] > 0 ? ", " + std::to_string(counts[3]) + " warned" : std::string());
}

std::string Csv_Field(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

std::vector<std::string> Write_Check_Files(const std::string& dir, const CheckHeading& heading,
                                           const std::vector<CheckResult>& results, double seconds) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) throw std::runtime_error("cannot make folder " + dir + ": " + ec.message());
  const std::string csv_path = (std::filesystem::path(dir) / "check.csv").string();
  const std::string md_path = (std::filesystem::path(dir) / "check.md").string();

  std::ofstream csv(csv_path);
  csv << "id,family,verdict,seconds,reason,title\n";
  for (const CheckResult& r : results) {
    char secs[32];
    std::snprintf(secs, sizeof secs, "%.3f", r.seconds);
    csv << r.id << ',' << Csv_Field(r.family) << ',' << Verdict_Name(r.verdict) << ',' << secs << ','
        << Csv_Field(Escaped(r.reason, 2000)) << ',' << Csv_Field(r.title) << '\n';
  }
  if (!csv) throw std::runtime_error("cannot write " + csv_path);

  std::ofstream md(md_path);
  bool failed = false;
  for (const CheckResult& r : results) failed = failed || r.verdict == Verdict::kFail;
  char secs[32];
  std::snprintf(secs, sizeof secs, "%.1f", seconds);
  md << "# AMI model check: " << heading.model << "\n\n";
  md << "- library: `" << heading.library << "`\n";
  md << "- .ami file: `" << heading.ami_file << "`\n";
  if (!heading.ibs_file.empty()) md << "- .ibs file: `" << heading.ibs_file << "`\n";
  md << "- kind: " << heading.kind << "\n";
  md << "- AMI_parameters_in: `" << heading.params_in << "`\n";
  md << "- result: **" << (failed ? "FAIL" : "PASS") << "**, " << Count_Line(results) << " in " << secs
     << " s\n\n";
  md << "| check | family | verdict | reason |\n|---|---|---|---|\n";
  for (const CheckResult& r : results) {
    md << "| " << r.id << " | " << r.family << " | " << Verdict_Name(r.verdict) << " | " << Cell(r.reason)
       << " |\n";
  }
  md << "\nEach check ran in a child process of its own; SKIP means the check does not apply (the reason "
        "says "
        "why).\n";
  if (!md) throw std::runtime_error("cannot write " + md_path);
  return {csv_path, md_path};
}

}  // namespace corvane::amisim
