#include "tools/batch/statement_cache_state.h"

#include "db/db.h"
#include "tools/batch/confirmed_reads.h"

#include <cstring>
#include <utility>

namespace statement_cache {

// Gathers the rows of each badge, keeping their order among themselves, and
// notes each badge's range. Returns false for a row whose badge number is
// not in the key table, which the keyed statement cannot have sent.
bool GroupByBadge(const Cache &cache, KeyedResult *result) {
    DbKeptRows &kept = result->rows;
    const size_t rows = kept.rowCount;
    // The server sends the rows in the order of the statement; each badge's
    // rows keep that order among themselves.
    std::vector<uint32_t> idOfRow(rows);
    result->ranges.assign(cache.badgeIds.size(), RowRange{});
    for (size_t row = 0; row < rows; ++row) {
        auto found = cache.badgeIds.find(KeptKey(kept, row, 0));
        if (found == cache.badgeIds.end()) {
            return false;
        }
        idOfRow[row] = found->second;
        ++result->ranges[found->second].count;
    }
    uint32_t next = 0;
    for (RowRange &range : result->ranges) {
        range.first = next;
        next += range.count;
    }
    std::vector<uint32_t> placed(result->ranges.size(), 0);
    std::vector<uint32_t> order(rows);
    for (size_t row = 0; row < rows; ++row) {
        const uint32_t id = idOfRow[row];
        order[result->ranges[id].first + placed[id]++] = static_cast<uint32_t>(row);
    }
    // Badges are walked in the order of their ids, so their rows are laid
    // out in that order.
    ReorderKeptRows(&kept, order);
    return true;
}

// Where a keyed statement's rows go as they arrive, for the results of its
// terminals (one for a statement of one terminal; in a joint one,
// `terminals` condition columns follow the badge number): each result's
// kept rows, or for a countAboveZero form only each badge's number of rows,
// as its count is served as 1 or 0.
struct KeyedRowSink {
    const Cache *cache = nullptr;
    bool countOnly = false;
    unsigned int terminals = 0;
    std::vector<KeyedResult *> results;
    std::vector<bool> unknownBadge; // per result: a row of a badge number outside the key table
};

void TakeKeyedRow(void *context, unsigned int columns, const MYSQL_FIELD *fields, MYSQL_ROW row,
                  const unsigned long *lengths) {
    KeyedRowSink *sink = static_cast<KeyedRowSink *>(context);
    const unsigned int count = static_cast<unsigned int>(sink->results.size());
    if (row == nullptr) {
        for (KeyedResult *result : sink->results) {
            if (sink->countOnly) {
                result->ranges.assign(sink->cache->badgeIds.size(), RowRange{});
            } else {
                StartKeptRows(&result->rows, 1, TerminalRowTypes(sink->terminals, columns, fields));
            }
        }
        sink->unknownBadge.assign(count, false);
        return;
    }
    for (unsigned int i = 0; i < count; ++i) {
        if (sink->terminals > 0 && !IsTerminalRow(row, lengths, i)) {
            continue;
        }
        KeyedResult *result = sink->results[i];
        if (!sink->countOnly) {
            AppendTerminalRow(&result->rows, sink->terminals, columns, row, lengths);
            continue;
        }
        auto found = row[0] == nullptr
                         ? sink->cache->badgeIds.end()
                         : sink->cache->badgeIds.find(std::string_view(row[0], lengths[0]));
        if (found == sink->cache->badgeIds.end()) {
            sink->unknownBadge[i] = true;
        } else {
            ++result->ranges[found->second].count;
        }
    }
}

// Sends a keyed statement whose rows go to the sink's results, and moves
// each result on: kept, or to be sent per badge with the reason. Returns
// the statement's status; after a failure the results are left unsent.
int SendIntoSink(const std::string &text, KeyedRowSink *sink) {
    const int sent = EachRowConfirmed(text, TakeKeyedRow, sink);
    for (size_t i = 0; i < sink->results.size(); ++i) {
        KeyedResult *result = sink->results[i];
        if (sent != 0) {
            ReleaseKeptRows(&result->rows);
            result->ranges.clear();
            continue;
        }
        bool kept = !sink->unknownBadge[i];
        if (!sink->countOnly) {
            FinishKeptRows(&result->rows);
            kept = GroupByBadge(*sink->cache, result);
        }
        if (kept) {
            result->phase.store(KEYED_KEPT, std::memory_order_release);
            continue;
        }
        result->reason = "the keyed statement failed: a row of an unknown badge number";
        ReleaseKeptRows(&result->rows);
        result->ranges.clear();
        result->phase.store(KEYED_TRY_SENT, std::memory_order_release);
    }
    return sent;
}

enum JointOutcome {
    JOINT_NOT_SENT, // the result is to be sent alone
    JOINT_SENT,     // sent with others; the result has moved on
    JOINT_GONE,     // the connection is gone
};

// Loads the badges' classes for the run when not done yet; the caller
// holds the cache's jointLock. Returns false when the connection is gone.
bool LoadClasses(Cache *cache, const std::string &classStatement) {
    if (cache->classesState != Cache::CLASSES_NOT_LOADED) {
        return true;
    }
    const FindBadgeFunction find = [cache](std::string_view number, uint32_t *id) {
        auto found = cache->badgeIds.find(number);
        if (found == cache->badgeIds.end()) {
            return false;
        }
        *id = found->second;
        return true;
    };
    bool unknownBadge = false;
    const int sent = LoadBadgeClasses(classStatement, cache->badgeKeys.size(), find,
                                      &cache->classes, &unknownBadge);
    if (IsClientError(sent)) {
        cache->classes = BadgeClasses{};
        return false;
    }
    cache->classesState =
        sent == 0 && !unknownBadge ? Cache::CLASSES_LOADED : Cache::CLASSES_FAILED;
    if (cache->classesState == Cache::CLASSES_FAILED) {
        cache->classes = BadgeClasses{};
    }
    return true;
}

// Whether, for each of the terminals, the server's DISTINCT tells its access
// rows apart as their bytes do (FormatAccessPairCheckStatement); -1 when the
// connection is gone.
int AccessPairsByBytes(const std::vector<std::string> &names) {
    std::string text;
    DbKeptRows check;
    if (!FormatAccessPairCheckStatement(names, &text)) {
        return 0;
    }
    const int sent = KeepRowsConfirmed(text, 0, &check);
    bool apart = sent == 0 && check.rowCount == 1 && check.columns == names.size() + 1;
    for (unsigned int column = 1; apart && column < check.columns; ++column) {
        const char *value = KeptField(check, 0, column);
        apart = value != nullptr && std::strcmp(value, "1") == 0;
    }
    ReleaseKeptRows(&check);
    return IsClientError(sent) ? -1 : apart ? 1 : 0;
}

// The time authorisation or the access profile of a block's terminals from
// the badges' classes (see BadgeClassStatement): each result is kept as the
// joint statement would have kept it. The caller holds the cache's
// jointLock and the results' locks. JOINT_NOT_SENT when a statement failed
// on the server, the classes name a badge outside the key table or, for the
// access profile, a terminal's rows are not told apart by their bytes: the
// joint statement is sent instead.
JointOutcome SendByClasses(Cache *cache, const KeyedForm &form, const std::string &classStatement,
                           const std::vector<std::string> &names,
                           const std::vector<KeyedResult *> &results) {
    if (!LoadClasses(cache, classStatement)) {
        return JOINT_GONE;
    }
    if (cache->classesState != Cache::CLASSES_LOADED) {
        return JOINT_NOT_SENT;
    }
    const size_t badges = cache->badgeKeys.size();
    const unsigned int terminals = static_cast<unsigned int>(names.size());
    std::string text;
    if (form.countAboveZero) {
        std::vector<std::vector<bool>> authorising;
        const int sent = FormatTerminalClassStatement(names, &text)
                             ? LoadTerminalClasses(text, cache->classes, terminals, &authorising)
                             : 1;
        if (sent != 0) {
            return IsClientError(sent) ? JOINT_GONE : JOINT_NOT_SENT;
        }
        for (size_t i = 0; i < results.size(); ++i) {
            KeyedResult *result = results[i];
            result->ranges.assign(badges, RowRange{});
            for (uint32_t badge = 0; badge < badges; ++badge) {
                result->ranges[badge].count =
                    BadgeAuthorised(cache->classes, badge, authorising[i]) ? 1 : 0;
            }
            result->phase.store(KEYED_KEPT, std::memory_order_release);
        }
        return JOINT_SENT;
    }
    const int apart = AccessPairsByBytes(names);
    if (apart <= 0) {
        return apart < 0 ? JOINT_GONE : JOINT_NOT_SENT;
    }
    TerminalAccess access;
    const int sent = FormatTerminalAccessStatement(names, &text)
                         ? LoadTerminalAccess(text, cache->classes, terminals, &access)
                         : 1;
    if (sent != 0) {
        return IsClientError(sent) ? JOINT_GONE : JOINT_NOT_SENT;
    }
    std::vector<uint32_t> counts;
    for (unsigned int i = 0; i < terminals; ++i) {
        KeyedResult *result = results[i];
        KeepAccessRows(cache->classes, access, i, cache->badgeKeys, &result->rows, &counts);
        result->ranges.assign(badges, RowRange{});
        uint32_t next = 0;
        for (size_t badge = 0; badge < badges; ++badge) {
            result->ranges[badge] = RowRange{next, counts[badge]};
            next += counts[badge];
        }
        result->phase.store(KEYED_KEPT, std::memory_order_release);
    }
    return JOINT_SENT;
}

// Sends a form's keyed statement for a JointMember terminal together with
// the other members of its block of runs whose result is not sent yet, and
// keeps each one's rows as its own statement would have. The caller holds
// the cache's jointLock and the result's lock. A block's terminals are fixed
// by the jobs and the data, so which results go together does not depend on
// which job or look-ahead asks first.
JointOutcome SendJoint(Cache *cache, const KeyedForm &form, const char *terminal,
                       KeyedResult *result) {
    const int index = FormIndex(form);
    const FormState &state = cache->forms[index];
    std::vector<std::string> block;
    {
        std::lock_guard<std::mutex> lock(cache->lock);
        auto run = cache->runOfTerminal.find(terminal);
        if (!state.joint || cache->jointTerminals < 2 || run == cache->runOfTerminal.end()) {
            return JOINT_NOT_SENT;
        }
        // Runs of the block that started before the last started job's
        // have asked already, if their jobs walk at all.
        const size_t first = run->second / cache->jointTerminals * cache->jointTerminals;
        for (size_t i = first; i < first + cache->jointTerminals && i < cache->runs.size(); ++i) {
            if (cache->runOfTerminal.count(cache->runs[i]) != 0 &&
                (i >= cache->startedRun || i == run->second)) {
                block.push_back(cache->runs[i]);
            }
        }
    }
    std::vector<std::string> names;
    std::vector<KeyedResult *> results;
    std::vector<std::shared_ptr<Scope>> scopes;
    std::vector<std::unique_lock<std::mutex>> locks;
    for (const std::string &name : block) {
        if (name == terminal) {
            names.push_back(name);
            results.push_back(result);
            continue;
        }
        std::shared_ptr<Scope> scope = TerminalScope(cache, name);
        if (!JointMember(cache, scope.get(), name)) {
            continue;
        }
        KeyedResult &other = *scope->keyed[2 * index];
        std::unique_lock<std::mutex> otherLock(other.lock);
        if (other.phase != KEYED_NOT_SENT) {
            continue;
        }
        names.push_back(name);
        results.push_back(&other);
        scopes.push_back(std::move(scope));
        locks.push_back(std::move(otherLock));
    }
    if (names.size() >= 2 && !state.classStatement.empty()) {
        const JointOutcome outcome =
            SendByClasses(cache, form, state.classStatement, names, results);
        if (outcome != JOINT_NOT_SENT) {
            return outcome;
        }
    }
    std::string text;
    if (names.size() < 2 ||
        !FormatTerminalGroupStatement(state.jointParts, names, form.countAboveZero, &text)) {
        return JOINT_NOT_SENT;
    }
    KeyedRowSink sink;
    sink.cache = cache;
    sink.countOnly = form.countAboveZero;
    sink.terminals = static_cast<unsigned int>(names.size());
    sink.results = results;
    const int sent = SendIntoSink(text, &sink);
    if (sent != 0) {
        // A server error: each is sent alone, as it would have been.
        return IsClientError(sent) ? JOINT_GONE : JOINT_NOT_SENT;
    }
    return JOINT_SENT;
}

// Whether a keyed result may be sent jointly with other terminals', so its
// lock is taken only with the cache's jointLock held.
bool JointCandidate(const KeyedForm &form, bool assigned) {
    return form.terminalArg >= 0 && !assigned;
}

// Sends the keyed statement of a result not sent yet; its lock is held, and
// the cache's jointLock for a JointCandidate. Returns false when the
// connection is gone (the result stays unsent).
bool SendKeyed(Cache *cache, const KeyedForm &form, const char *scope, bool assigned,
               KeyedResult *result) {
    if (JointCandidate(form, assigned)) {
        switch (SendJoint(cache, form, scope, result)) {
        case JOINT_SENT:
            return true;
        case JOINT_GONE:
            return false;
        case JOINT_NOT_SENT:
            break;
        }
    }
    const FormState &state = cache->forms[FormIndex(form)];
    std::string text;
    // Every '%s' left is the terminal name.
    const std::string &assignedTemplate =
        assigned && !ManyClientBadges(cache, TerminalScope(cache, scope).get(), scope)
            ? state.fewClientsTemplate
            : state.assignedTemplate;
    bool formatted = assigned ? FormatStatementText(assignedTemplate.c_str(), {scope, scope}, &text)
                     : form.terminalArg >= 0
                         ? FormatStatementText(state.keyedTemplate.c_str(), {scope}, &text)
                         : FormatStatementText(state.keyedTemplate.c_str(), {}, &text);
    if (formatted && form.countAboveZero && form.numberColumn == nullptr) {
        KeyedRowSink sink;
        sink.cache = cache;
        sink.countOnly = true;
        sink.results = {result};
        const int sent = SendIntoSink(text, &sink);
        if (IsClientError(sent)) {
            return false;
        }
        if (sent != 0) {
            result->reason = std::string("the keyed statement failed: ") + DbErrorText();
            result->phase.store(KEYED_TRY_SENT, std::memory_order_release);
        }
        return true;
    }
    const unsigned int keys = form.numberColumn != nullptr ? 2 : 1;
    int sent = formatted ? KeepRowsConfirmed(text, keys, &result->rows) : -1;
    if (sent == 0 && GroupByBadge(*cache, result)) {
        result->phase.store(KEYED_KEPT, std::memory_order_release);
        return true;
    }
    if (IsClientError(sent)) {
        ReleaseKeptRows(&result->rows);
        return false;
    }
    result->reason = "the keyed statement failed: " +
                     (!formatted  ? std::string("not formatted")
                      : sent == 0 ? std::string("a row of an unknown badge number")
                                  : result->rows.errorText);
    ReleaseKeptRows(&result->rows);
    result->phase.store(KEYED_TRY_SENT, std::memory_order_release);
    return true;
}

} // namespace statement_cache
