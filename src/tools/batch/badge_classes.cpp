#include "tools/batch/badge_classes.h"

#include "db/db.h"

#include <utility>

namespace {

struct ClassRows {
    const FindBadgeFunction *findBadge;
    BadgeClasses *classes;
    std::vector<std::pair<uint32_t, uint32_t>> pairs; // badge id, class id
    bool unknownBadge = false;
};

void TakeClassRow(void *context, unsigned int columns, const MYSQL_FIELD *, MYSQL_ROW row,
                  const unsigned long *lengths) {
    ClassRows *rows = static_cast<ClassRows *>(context);
    if (row == nullptr || columns < 2 || row[1] == nullptr) {
        return; // the columns, or a NULL class, which equals no value
    }
    uint32_t badge = 0;
    if (row[0] == nullptr ||
        !(*rows->findBadge)(std::string_view(row[0], lengths[0]), &badge)) {
        rows->unknownBadge = true;
        return;
    }
    auto &ids = rows->classes->classIds;
    const uint32_t next = static_cast<uint32_t>(ids.size());
    const uint32_t id = ids.emplace(std::string(row[1], lengths[1]), next).first->second;
    rows->pairs.emplace_back(badge, id);
}

struct TerminalRows {
    const BadgeClasses *classes;
    unsigned int terminals;
    std::vector<std::vector<bool>> *authorising;
};

void TakeTerminalRow(void *context, unsigned int columns, const MYSQL_FIELD *, MYSQL_ROW row,
                     const unsigned long *lengths) {
    TerminalRows *rows = static_cast<TerminalRows *>(context);
    if (row == nullptr || row[0] == nullptr || columns < 1 + rows->terminals) {
        return;
    }
    auto found = rows->classes->classIds.find(std::string(row[0], lengths[0]));
    if (found == rows->classes->classIds.end()) {
        return;
    }
    for (unsigned int i = 0; i < rows->terminals; ++i) {
        const char *value = row[1 + i];
        if (value != nullptr && lengths[1 + i] == 1 && value[0] == '1') {
            (*rows->authorising)[i][found->second] = true;
        }
    }
}

} // namespace

int LoadBadgeClasses(const std::string &statement, size_t badges,
                     const FindBadgeFunction &findBadge, BadgeClasses *classes,
                     bool *unknownBadge) {
    *classes = BadgeClasses{};
    ClassRows rows{&findBadge, classes, {}, false};
    const int sent = DbExecuteEachRow(statement.c_str(), TakeClassRow, &rows);
    *unknownBadge = rows.unknownBadge;
    if (sent != 0) {
        return sent;
    }
    // Each badge's class ids in one run, the badges in the order of their ids.
    classes->start.assign(badges + 1, 0);
    for (const auto &pair : rows.pairs) {
        if (pair.first < badges) {
            ++classes->start[pair.first + 1];
        }
    }
    for (size_t badge = 0; badge < badges; ++badge) {
        classes->start[badge + 1] += classes->start[badge];
    }
    classes->classes.resize(classes->start[badges]);
    std::vector<uint32_t> placed(classes->start.begin(), classes->start.end() - 1);
    for (const auto &pair : rows.pairs) {
        if (pair.first < badges) {
            classes->classes[placed[pair.first]++] = pair.second;
        }
    }
    return 0;
}

int LoadTerminalClasses(const std::string &statement, const BadgeClasses &classes,
                        unsigned int terminals, std::vector<std::vector<bool>> *authorising) {
    authorising->assign(terminals, std::vector<bool>(classes.classIds.size(), false));
    TerminalRows rows{&classes, terminals, authorising};
    return DbExecuteEachRow(statement.c_str(), TakeTerminalRow, &rows);
}

bool BadgeAuthorised(const BadgeClasses &classes, uint32_t badge,
                     const std::vector<bool> &authorising) {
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
