// Suggestions for a name that is not there: the nearest existing names, for
// "did you mean ...?" under an unknown terminal.
#pragma once

#include <string>
#include <vector>

// The edit distance (insertions, deletions, replacements of one character)
// between two names, with letters compared without regard to case.
size_t NameDistance(const std::string &a, const std::string &b);

// Up to `most` of the candidates nearest to name, nearest first (ties in
// the candidates' order), each within a distance that still makes it a
// likely typing error: at most 2, or a quarter of the name's length when
// that is more, and always less than the name's length. Candidates equal to
// name apart from case come first; duplicates are named once.
std::vector<std::string> NearestNames(const std::string &name,
                                      const std::vector<std::string> &candidates, size_t most);
