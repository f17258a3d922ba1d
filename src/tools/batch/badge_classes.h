// The booking classes of every badge and what each class value gives the
// terminals of a block, from which the time authorisation and the access
// profile of terminals that walk every badge are answered (see
// BadgeClassStatement in keyed_statements.h).
#pragma once

#include "db/kept_rows.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// The Orv301Awb rows of every badge, each as its class and its priority.
struct BadgeClasses {
    std::vector<uint32_t> start;      // per badge id and one more: where its rows start
    std::vector<uint32_t> classes;    // per row: its class id
    std::vector<uint32_t> priorities; // per row: its priority id
    std::unordered_map<std::string, uint32_t> classIds; // a class's bytes: its id
    // The priorities as sent (an integer, or NULL), by id, and their rank in
    // the order of the template's ORDER BY AwbZuv DESC: 0 first.
    std::vector<std::string> priorityTexts;
    std::vector<bool> priorityNull;
    std::vector<uint32_t> priorityRank;
    bool priorityBinary = true; // the priority column has no character set
};

// Finds the id of a badge number of the key table; false for another.
using FindBadgeFunction = std::function<bool(std::string_view number, uint32_t *id)>;

// Sends a BadgeClassStatement and fills *classes for the badge ids below
// `badges`. Returns the statement's status as DbExecuteEachRow does; with 0,
// *unknownBadge tells of a row whose badge number findBadge does not know,
// which leaves *classes incomplete.
int LoadBadgeClasses(const std::string &statement, size_t badges,
                     const FindBadgeFunction &findBadge, BadgeClasses *classes, bool *unknownBadge);

// Sends a FormatTerminalClassStatement of `terminals` terminals and sets
// for each, by class id, whether the class authorises it. A class that no
// badge has is left out. Returns the statement's status.
int LoadTerminalClasses(const std::string &statement, const BadgeClasses &classes,
                        unsigned int terminals, std::vector<std::vector<bool>> *authorising);

// Whether one of the badge's classes is among those `authorising`.
bool BadgeAuthorised(const BadgeClasses &classes, uint32_t badge,
                     const std::vector<bool> &authorising);

// The access rows of a block's class values: per terminal and class id, the
// (M35BKL, M35LES) values of its MGSST35P rows, each pair of values once.
struct TerminalAccess {
    std::vector<std::string> texts; // the pairs' values by id, M35BKL then M35LES
    std::vector<bool> nulls;        // the same: NULL
    std::unordered_map<std::string, uint32_t> pairIds;
    std::vector<std::vector<std::vector<uint32_t>>> pairsOfClass; // terminal, class: pair ids
    std::vector<bool> binary; // M35BKL and M35LES have no character set
};

// Sends a FormatTerminalAccessStatement of `terminals` terminals and fills
// *access. Returns the statement's status.
int LoadTerminalAccess(const std::string &statement, const BadgeClasses &classes,
                       unsigned int terminals, TerminalAccess *access);

// The access rows of one terminal of the block for every badge, as its own
// keyed statement would have sent them: the badge number (`keys` by badge
// id), M35BKL, M35LES and AwbZuv, each badge's rows together, in badge id
// order, distinct and by priority, highest first. *counts gets each
// badge's number of rows.
void KeepAccessRows(const BadgeClasses &classes, const TerminalAccess &access,
                    unsigned int terminal, const std::vector<std::string> &keys, DbKeptRows *rows,
                    std::vector<uint32_t> *counts);
