#include "host/models/closest_word.h"

#include <algorithm>
#include <cctype>
#include <vector>

namespace corvane::amisim {

namespace {

char Lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

}  // namespace

std::size_t Edit_Distance(std::string_view a, std::string_view b) {
  // Three rows of the dynamic programme: d[i][j] is the distance of a's first
  // i characters to b's first j.
  const std::size_t n = b.size();
  std::vector<std::size_t> before(n + 1), previous(n + 1), row(n + 1);
  for (std::size_t j = 0; j <= n; ++j) previous[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    row[0] = i;
    for (std::size_t j = 1; j <= n; ++j) {
      const std::size_t cost = Lower(a[i - 1]) == Lower(b[j - 1]) ? 0 : 1;
      row[j] = std::min({previous[j] + 1, row[j - 1] + 1, previous[j - 1] + cost});
      if (i > 1 && j > 1 && Lower(a[i - 1]) == Lower(b[j - 2]) && Lower(a[i - 2]) == Lower(b[j - 1]))
        row[j] = std::min(row[j], before[j - 2] + 1);
    }
    std::swap(before, previous);
    std::swap(previous, row);
  }
  return previous[n];
}

std::string Closest_Word(std::string_view word, const std::vector<std::string>& known) {
  if (word.empty()) return "";
  const std::size_t allowed = word.size() <= 4 ? 1 : word.size() <= 8 ? 2 : word.size() / 3;
  std::string best;
  std::size_t best_distance = allowed + 1;
  for (const std::string& k : known) {
    const std::size_t d = Edit_Distance(word, k);
    if (d < best_distance) {
      best = k;
      best_distance = d;
    }
  }
  if (!best.empty()) return best;
  std::string prefixed;
  for (const std::string& k : known) {
    if (k.size() > word.size() && k.compare(0, word.size(), word) == 0) {
      if (!prefixed.empty()) return "";  // more than one: no guess
      prefixed = k;
    }
  }
  return prefixed;
}

std::vector<std::string> Long_Options(std::string_view manual) {
  std::vector<std::string> names;
  for (std::size_t at = manual.find("--"); at != std::string_view::npos; at = manual.find("--", at + 2)) {
    std::size_t end = at + 2;
    while (end < manual.size() &&
           (std::islower(static_cast<unsigned char>(manual[end])) != 0 || manual[end] == '-'))
      ++end;
    if (end == at + 2 || manual[end - 1] == '-') continue;
    const std::string name(manual.substr(at, end - at));
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
  }
  return names;
}

std::string Did_You_Mean(std::string_view word, const std::vector<std::string>& known) {
  const std::string best = Closest_Word(word, known);
  return best.empty() ? "" : "; did you mean " + best + "?";
}

}  // namespace corvane::amisim
