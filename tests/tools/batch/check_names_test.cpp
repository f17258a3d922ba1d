// The names suggested for an unknown terminal: near ones only, nearest
// first, letter case ignored.
#include "tools/batch/batch_check_names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(CheckNamesTest, DistanceCountsEditsIgnoringCase) {
    struct Case {
        const char *a;
        const char *b;
        size_t distance;
    } cases[] = {
        {"LAGER-03", "LAGER-03", 0},
        {"lager-03", "LAGER-03", 0},
        {"LAGER-3", "LAGER-03", 1},
        {"LAGRE-03", "LAGER-03", 2},
        {"", "ABC", 3},
        {"KANTINE-02", "", 10},
        {"EINGANG-01", "EINGANG-10", 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.a) + " / " + c.b);
        EXPECT_EQ(NameDistance(c.a, c.b), c.distance);
        EXPECT_EQ(NameDistance(c.b, c.a), c.distance);
    }
}

TEST(CheckNamesTest, SuggestsUpToThreeNearNamesNearestFirst) {
    const std::vector<std::string> table = {"ALT-99",     "EINGANG-01", "EINGANG-02",
                                            "EINGANG-03", "EINGANG-04", "KANTINE-02",
                                            "LAGER-03",   "LAGER-03",   "T1"};
    struct Case {
        const char *name;
        std::vector<std::string> suggested;
    } cases[] = {
        {"LAGER-3", {"LAGER-03"}},                                  // named once
        {"lager-03", {"LAGER-03"}},                                 // case only
        {"EINGANG-0", {"EINGANG-01", "EINGANG-02", "EINGANG-03"}},  // at most three
        {"EINGANG-14", {"EINGANG-04", "EINGANG-01", "EINGANG-02"}}, // one edit before two
        {"NORD-7", {}},                                             // nothing near
        {"T2", {"T1"}},
        {"X", {}}, // a one-letter name is never one edit from everything
        {"KANTINE-2", {"KANTINE-02"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(NearestNames(c.name, table, 3), c.suggested);
    }
}

} // namespace
