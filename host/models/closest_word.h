// The nearest of a set of known words to a mistyped one, for the "did you
// mean" of a refusal: an unknown subcommand, option or parameter name.
#ifndef CORVANE_HOST_MODELS_CLOSEST_WORD_H
#define CORVANE_HOST_MODELS_CLOSEST_WORD_H

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::amisim {

// The edit distance of a and b counting insertions, deletions, substitutions
// and swaps of two neighbouring characters, each 1 (optimal string
// alignment); letters compared without case.
std::size_t Edit_Distance(std::string_view a, std::string_view b);

// The known word nearest to word, when it is near enough to be what was
// meant: at most 1 edit for words of up to 4 characters, 2 up to 8, and a
// third of the length beyond; or the one known word that word begins.
// Ties go to the first in known. Empty when none is near.
std::string Closest_Word(std::string_view word, const std::vector<std::string>& known);

// The long options a manual page names ("--bits", "--rx-set", ...), each
// once, in order of first mention.
std::vector<std::string> Long_Options(std::string_view manual);

// "; did you mean X?" for Closest_Word's answer, or "" when there is none.
std::string Did_You_Mean(std::string_view word, const std::vector<std::string>& known);

}  // namespace corvane::amisim

#endif  // CORVANE_HOST_MODELS_CLOSEST_WORD_H
