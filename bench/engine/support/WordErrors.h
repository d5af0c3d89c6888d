#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace TessaryBench {

// The words of a transcript as they are scored: lower case, accents kept,
// punctuation dropped (a hyphen, « » or an ellipsis parts words like a space),
// the typographic apostrophe ’ read as ' and kept inside a word (« d’appeler »
// is one word), "Mr" and "Mrs" written out as the clips' transcriptions
// write them.
std::vector<std::string> scoredWords(const std::string &text);

// Insertions, deletions and substitutions turning `said` into `heard`.
size_t editDistance(const std::vector<std::string> &said, const std::vector<std::string> &heard);

// Word errors added up over recordings: the word error rate of a set.
struct WordErrors {
    size_t errors = 0, words = 0;

    // Scores one transcript against what was said; returns its own errors.
    size_t add(const std::string &said, const std::string &heard);
    double percent() const { return words ? 100.0 * double(errors) / double(words) : 0; }
};

} // namespace TessaryBench
