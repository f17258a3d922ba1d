// The booking classes of every badge and those that authorise each terminal
// of a block, from which the time authorisation of terminals that walk every
// badge is answered (see BadgeClassStatement in keyed_statements.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct BadgeClasses {
    std::vector<uint32_t> start;   // per badge id and one more: where its classes start
    std::vector<uint32_t> classes; // each badge's class ids, one run per badge
    std::unordered_map<std::string, uint32_t> classIds; // a class's bytes: its id
};

// Finds the id of a badge number of the key table; false for another.
using FindBadgeFunction = std::function<bool(std::string_view number, uint32_t *id)>;

// Sends a BadgeClassStatement and fills *classes for the badge ids below
// `badges`. Returns the statement's status as DbExecuteEachRow does; with 0,
// *unknownBadge tells of a row whose badge number findBadge does not know,
// which leaves *classes incomplete.
int LoadBadgeClasses(const std::string &statement, size_t badges,
                     const FindBadgeFunction &findBadge, BadgeClasses *classes,
                     bool *unknownBadge);

// Sends a FormatTerminalClassStatement of `terminals` terminals and sets
// for each, by class id, whether the class authorises it. A class that no
// badge has is left out. Returns the statement's status.
int LoadTerminalClasses(const std::string &statement, const BadgeClasses &classes,
                        unsigned int terminals, std::vector<std::vector<bool>> *authorising);

// Whether one of the badge's classes is among those `authorising`.
bool BadgeAuthorised(const BadgeClasses &classes, uint32_t badge,
                     const std::vector<bool> &authorising);
