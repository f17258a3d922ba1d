/*
 * Reads a block's badge-to-class rows and its per-terminal class rows through EachRowConfirmed
 * callbacks and keeps them as numeric tables. Class texts and priorities are interned into ids,
 * and each badge's rows are stored contiguously, with start marking each badge's slice.
 * LoadBadgeClasses must run first: the terminal loads size their tables by classIds and drop rows
 * of classes it did not see. BadgeAuthorised and KeepAccessRows then answer per badge from these
 * tables alone.
 */
#include "tools/batch/badge_classes.h"

#include "db/db.h"
#include "db/unicode_text.h"
#include "tools/batch/confirmed_reads.h"
#include "tools/batch/terminal_groups.h"

#include <algorithm>
#include <array>
#include <tuple>
#include <utility>

namespace {

// Context for TakeClassRow; rows keeps the rows in arrival order until LoadBadgeClasses groups
// them by badge.
struct ClassRows {
    const FindBadgeFunction *findBadge;
    BadgeClasses *classes;
    std::vector<std::array<uint32_t, 3>> rows;             // badge id, class id, priority id
    std::unordered_map<std::string, uint32_t> priorityIds; // a priority's text: its id
    uint32_t nullPriority = UINT32_MAX;                    // the id of NULL, once seen
    bool unknownBadge = false;
};

// Texts with the same bytes share one id, and NULL gets one id of its own, made on first use;
// priorityTexts and priorityNull grow together, so one id indexes both. Example: "5", NULL, "5"
// give ids 0, 1, 0.
uint32_t PriorityId(ClassRows *rows, const char *text, unsigned long length) {
    BadgeClasses &classes = *rows->classes;
    const uint32_t next = static_cast<uint32_t>(classes.priorityTexts.size());
    if (text == nullptr) {
        if (rows->nullPriority == UINT32_MAX) {
            rows->nullPriority = next;
            classes.priorityTexts.emplace_back();
            classes.priorityNull.push_back(true);
        }
        return rows->nullPriority;
    }
    auto entry = rows->priorityIds.emplace(std::string(text, length), next);
    if (entry.second) {
        classes.priorityTexts.emplace_back(text, length);
        classes.priorityNull.push_back(false);
    }
    return entry.first->second;
}

void TakeClassRow(void *context, unsigned int columns, const MYSQL_FIELD *fields, MYSQL_ROW row,
                  const unsigned long *lengths) {
    ClassRows *rows = static_cast<ClassRows *>(context);
    if (columns < 3) {
        return;
    }
    // A call without a row carries only the column descriptions, used here to note whether the
    // priority column is binary.
    if (row == nullptr) {
        rows->classes->priorityBinary = fields[2].charsetnr == kBinaryCharacterSet;
        return;
    }
    if (row[1] == nullptr) {
        return; // a NULL class, which equals no value
    }
    // A row whose badge is NULL or unknown to findBadge is dropped and only flagged.
    uint32_t badge = 0;
    if (row[0] == nullptr || !(*rows->findBadge)(std::string_view(row[0], lengths[0]), &badge)) {
        rows->unknownBadge = true;
        return;
    }
    auto &ids = rows->classes->classIds;
    const uint32_t next = static_cast<uint32_t>(ids.size());
    // emplace keeps the id a class already has, so only a new class takes the next id.
    const uint32_t id = ids.emplace(std::string(row[1], lengths[1]), next).first->second;
    rows->rows.push_back({badge, id, PriorityId(rows, row[2], lengths[2])});
}

// Whether the integer `a` is larger than `b`, both as the server prints
// them: an optional minus, then digits without leading zeros.
bool LargerNumber(const std::string &a, const std::string &b) {
    const bool negativeA = !a.empty() && a[0] == '-';
    const bool negativeB = !b.empty() && b[0] == '-';
    if (negativeA != negativeB) {
        return negativeB;
    }
    // With equal signs, a longer text is the larger magnitude because there are no leading zeros,
    // and equal lengths compare digit by digit. Example: "-3" against "-12" gives larger false,
    // flipped to true for negatives. Equal texts give false, so the order stays strict for
    // std::sort.
    const bool larger = a.size() != b.size() ? a.size() > b.size() : a > b;
    return a != b && (negativeA ? !larger : larger);
}

// Ranks the priorities in the order of ORDER BY AwbZuv DESC: the largest
// first, NULL last.
void RankPriorities(BadgeClasses *classes) {
    std::vector<uint32_t> order(classes->priorityTexts.size());
    for (uint32_t id = 0; id < order.size(); ++id) {
        order[id] = id;
    }
    std::sort(order.begin(), order.end(), [classes](uint32_t a, uint32_t b) -> bool {
        if (classes->priorityNull[a] != classes->priorityNull[b]) {
            return classes->priorityNull[b];
        }
        return !classes->priorityNull[a] &&
               LargerNumber(classes->priorityTexts[a], classes->priorityTexts[b]);
    });
    // priorityRank is indexed by priority id; rank 0 is the highest priority and NULL ranks last.
    classes->priorityRank.assign(order.size(), 0);
    for (uint32_t rank = 0; rank < order.size(); ++rank) {
        classes->priorityRank[order[rank]] = rank;
    }
}

struct TerminalRows {
    const BadgeClasses *classes;
    unsigned int terminals;
    std::vector<std::vector<bool>> *authorising;
};

void TakeTerminalRow(void *context, unsigned int columns, const MYSQL_FIELD *, MYSQL_ROW row,
                     const unsigned long *lengths) {
    TerminalRows *rows = static_cast<TerminalRows *>(context);
    // A row of a class that no badge has is skipped here, which is how such classes are left out.
    if (row == nullptr || row[0] == nullptr || columns < 1 + rows->terminals) {
        return;
    }
    auto found = rows->classes->classIds.find(std::string(row[0], lengths[0]));
    if (found == rows->classes->classIds.end()) {
        return;
    }
    for (unsigned int i = 0; i < rows->terminals; ++i) {
        if (IsTerminalRow(row, lengths, i)) {
            (*rows->authorising)[i][found->second] = true;
        }
    }
}

} // namespace

int LoadBadgeClasses(const std::string &statement, size_t badges,
                     const FindBadgeFunction &findBadge, BadgeClasses *classes,
                     bool *unknownBadge) {
    *classes = BadgeClasses{};
    ClassRows rows{&findBadge, classes, {}, {}, UINT32_MAX, false};
    const int sent = EachRowConfirmed(statement, TakeClassRow, &rows);
    *unknownBadge = rows.unknownBadge;
    // *unknownBadge is set even when the statement failed; then start stays empty and
    // BadgeAuthorised answers false for every badge.
    if (sent != 0) {
        return sent;
    }
    // Each badge's rows together, the badges in the order of their ids, each
    // badge's rows in the order they came.
    classes->start.assign(badges + 1, 0);
    // A counting sort. Example with badges 3 and rows of badges 2, 0, 2: the counts [0,1,0,2] sum
    // to offsets [0,1,1,3], and the rows land in slots 1, 0 and 2, keeping arrival order. Badge
    // ids of at least `badges` are left out.
    for (const auto &row : rows.rows) {
        if (row[0] < badges) {
            ++classes->start[row[0] + 1];
        }
    }
    for (size_t badge = 0; badge < badges; ++badge) {
        classes->start[badge + 1] += classes->start[badge];
    }
    classes->classes.resize(classes->start[badges]);
    classes->priorities.resize(classes->start[badges]);
    std::vector<uint32_t> placed(classes->start.begin(), classes->start.end() - 1);
    for (const auto &row : rows.rows) {
        if (row[0] < badges) {
            const uint32_t at = placed[row[0]]++;
            classes->classes[at] = row[1];
            classes->priorities[at] = row[2];
        }
    }
    RankPriorities(classes);
    return 0;
}

int LoadTerminalClasses(const std::string &statement, const BadgeClasses &classes,
                        unsigned int terminals, std::vector<std::vector<bool>> *authorising) {
    authorising->assign(terminals, std::vector<bool>(classes.classIds.size(), false));
    TerminalRows rows{&classes, terminals, authorising};
    return EachRowConfirmed(statement, TakeTerminalRow, &rows);
}

bool BadgeAuthorised(const BadgeClasses &classes, uint32_t badge,
                     const std::vector<bool> &authorising) {
    // Widened before adding 1 so that badge UINT32_MAX cannot wrap to 0.
    if (static_cast<size_t>(badge) + 1 >= classes.start.size()) {
        return false;
    }
    for (uint32_t at = classes.start[badge]; at < classes.start[badge + 1]; ++at) {
        if (authorising[classes.classes[at]]) {
            return true;
        }
    }
    return false;
}

namespace {

struct AccessRows {
    const BadgeClasses *classes;
    unsigned int terminals;
    TerminalAccess *access;
};

// Rows: the class's bytes, per terminal whether its condition holds, then
// M35BKL and M35LES.
void TakeAccessRow(void *context, unsigned int columns, const MYSQL_FIELD *fields, MYSQL_ROW row,
                   const unsigned long *lengths) {
    AccessRows *rows = static_cast<AccessRows *>(context);
    TerminalAccess &access = *rows->access;
    const unsigned int bkl = 1 + rows->terminals;
    // The column count must match exactly: the class, one column per terminal, then the two
    // values.
    if (columns != bkl + 2) {
        return;
    }
    if (row == nullptr) {
        // KeepAccessRows falls back to non-binary columns when this call never came.
        access.binary = {fields[bkl].charsetnr == kBinaryCharacterSet,
                         fields[bkl + 1].charsetnr == kBinaryCharacterSet};
        return;
    }
    auto found = row[0] == nullptr ? rows->classes->classIds.end()
                                   : rows->classes->classIds.find(std::string(row[0], lengths[0]));
    if (found == rows->classes->classIds.end()) {
        return;
    }
    // The pair by its bytes, each value marked NULL or not.
    std::string key;
    // Each value becomes N or V, its length and a colon, then its bytes, so NULL differs from
    // empty and the split between the two values is fixed. Example: "AB" and "C" give V2:ABV1:C,
    // not V1:AV2:BC.
    for (unsigned int column = bkl; column < bkl + 2; ++column) {
        key += row[column] == nullptr ? 'N' : 'V';
        key += std::to_string(row[column] == nullptr ? 0 : lengths[column]) + ':';
        if (row[column] != nullptr) {
            key.append(row[column], lengths[column]);
        }
    }
    const uint32_t next = static_cast<uint32_t>(access.pairIds.size());
    auto pair = access.pairIds.emplace(key, next);
    if (pair.second) {
        // Only a new pair appends its values, so pair p sits at 2p and 2p+1 of texts and nulls.
        for (unsigned int column = bkl; column < bkl + 2; ++column) {
            access.nulls.push_back(row[column] == nullptr);
            access.texts.emplace_back(row[column] == nullptr ? "" : row[column],
                                      row[column] == nullptr ? 0 : lengths[column]);
        }
    }
    for (unsigned int i = 0; i < rows->terminals; ++i) {
        if (IsTerminalRow(row, lengths, i)) {
            // A pair can be listed more than once for a class; KeepAccessRows removes the repeats.
            access.pairsOfClass[i][found->second].push_back(pair.first->second);
        }
    }
}

} // namespace

int LoadTerminalAccess(const std::string &statement, const BadgeClasses &classes,
                       unsigned int terminals, TerminalAccess *access) {
    *access = TerminalAccess{};
    access->pairsOfClass.assign(terminals,
                                std::vector<std::vector<uint32_t>>(classes.classIds.size()));
    AccessRows rows{&classes, terminals, access};
    return EachRowConfirmed(statement, TakeAccessRow, &rows);
}

void KeepAccessRows(const BadgeClasses &classes, const TerminalAccess &access,
                    unsigned int terminal, const std::vector<std::string> &keys, DbKeptRows *rows,
                    std::vector<uint32_t> *counts) {
    // The flags follow the four columns of each kept row: badge number, M35BKL, M35LES, priority.
    const std::vector<bool> binary =
        access.binary.size() == 2 ? access.binary : std::vector<bool>{false, false};
    StartKeptRows(rows, 1, {true, binary[0], binary[1], classes.priorityBinary});
    // A badge the loop does not reach, beyond keys or the loaded ids, keeps a count of 0.
    counts->assign(keys.size(), 0);
    const auto &pairsOfClass = access.pairsOfClass[terminal];
    // Per row of a badge: priority rank, pair id, priority id.
    std::vector<std::tuple<uint32_t, uint32_t, uint32_t>> found;
    for (uint32_t badge = 0; badge < keys.size() && badge + 1 < classes.start.size(); ++badge) {
        found.clear();
        for (uint32_t at = classes.start[badge]; at < classes.start[badge + 1]; ++at) {
            const uint32_t priority = classes.priorities[at];
            for (uint32_t pair : pairsOfClass[classes.classes[at]]) {
                // The rank leads the tuple, so sorting puts the highest priority first and NULL
                // last.
                found.emplace_back(classes.priorityRank[priority], pair, priority);
            }
        }
        // DISTINCT, then ORDER BY AwbZuv DESC; rows of one priority in the
        // order of their values, as any order is the statement's.
        std::sort(found.begin(), found.end());
        // Removes repeats of the same pair and priority, as when two classes of one badge give the
        // same values.
        found.erase(std::unique(found.begin(), found.end()), found.end());
        for (const auto &[rank, pair, priority] : found) {
            const char *fields[4] = {
                keys[badge].data(),
                access.nulls[2 * pair] ? nullptr : access.texts[2 * pair].data(),
                access.nulls[2 * pair + 1] ? nullptr : access.texts[2 * pair + 1].data(),
                classes.priorityNull[priority] ? nullptr : classes.priorityTexts[priority].data()};
            const unsigned long lengths[4] = {keys[badge].size(), access.texts[2 * pair].size(),
                                              access.texts[2 * pair + 1].size(),
                                              classes.priorityTexts[priority].size()};
            AppendKeptRow(rows, fields, lengths);
        }
        (*counts)[badge] = static_cast<uint32_t>(found.size());
    }
    FinishKeptRows(rows);
}
