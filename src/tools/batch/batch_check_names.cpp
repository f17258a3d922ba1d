/*
 * Computes a case-blind edit distance between two names and uses it to pick, from a candidate
 * list, the few names close enough to be typing errors of a given one. NearestNames calls
 * NameDistance once per candidate, keeps those within a limit derived from the name's length, and
 * orders them by distance.
 */
#include "tools/batch/batch_check_names.h"

#include <algorithm>
#include <cctype>
#include <numeric>
#include <set>

namespace {

char Folded(char c) {
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

} // namespace

size_t NameDistance(const std::string &a, const std::string &b) {
    // One row of the distance table at a time: row[j] is the distance
    // between a's first i characters and b's first j.
    std::vector<size_t> row(b.size() + 1);
    // Row 0 of the table: turning nothing into b's first j characters takes j insertions.
    std::iota(row.begin(), row.end(), size_t{0});
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            size_t above = row[j];
            size_t replace = diagonal + (Folded(a[i - 1]) == Folded(b[j - 1]) ? 0 : 1);
            row[j] = std::min({above + 1, row[j - 1] + 1, replace});
            diagonal = above;
        }
    }
    return row[b.size()];
}

std::vector<std::string> NearestNames(const std::string &name,
                                      const std::vector<std::string> &candidates, size_t most) {
    // For "kitchen" (7 characters) the limit is max(2, 1) = 2, then min(2, 6) = 2; for "a" it is
    // min(2, 0) = 0, so only a case-folded exact match passes, and an empty name also gets 0.
    size_t limit = std::max<size_t>(2, name.size() / 4);
    limit = std::min(limit, name.size() > 0 ? name.size() - 1 : 0);
    struct Near {
        size_t distance;
        const std::string *text;
    };
    std::vector<Near> near;
    std::set<std::string> seen;
    for (size_t i = 0; i < candidates.size(); ++i) {
        size_t distance = NameDistance(name, candidates[i]);
        // The set keeps only the first of equal candidates, so a repeated name is listed once at
        // its first position.
        if (distance <= limit && seen.insert(candidates[i]).second) {
            near.push_back({distance, &candidates[i]});
        }
    }
    // A stable sort keeps equal distances in the candidates' order.
    std::stable_sort(near.begin(), near.end(),
                     [](const Near &a, const Near &b) { return a.distance < b.distance; });
    std::vector<std::string> names;
    for (size_t i = 0; i < near.size() && i < most; ++i) {
        names.push_back(*near[i].text);
    }
    return names;
}
