#include "tools/batch/statement_cache.h"

#include "db/kept_rows.h"
#include "lookup/statements.h"
#include "tools/batch/badge_classes.h"
#include "tools/batch/keyed_statements.h"
#include "tools/batch/terminal_groups.h"

#include <strings.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

namespace {

// Statements kept by their text, and the position of the terminal name
// among their values (-1: they name none and are kept for the whole run).
struct WholeStatement {
    const char *tmpl;
    int terminalArg;
};

const WholeStatement kWholeStatements[] = {
    {kBadgeStatementGeneral, -1},    {kBadgeStatementForTerminal, 0},
    {kTerminalStatement, 0},         {kTerminalRowCountStatement, 0},
    {kAssignmentCountStatement, 0},  {kReaderStatement, 0},
    {kTerminalMessageStatement, 0},  {kTerminalValueCodeStatement, 0},
};

// How a per-badge statement is answered.
enum FormMode {
    FORM_UNCHECKED, // its compared column not looked at yet
    FORM_KEYED,     // from its keyed statement
    FORM_PER_BADGE, // sent per badge for the whole run; `reason` says why
};

// A keyed statement of one scope (the run, or one terminal).
enum KeyedPhase {
    KEYED_NOT_SENT, // not needed yet
    KEYED_KEPT,     // its rows are kept
    KEYED_TRY_SENT, // it failed; the next request sends the per-badge statement
    KEYED_PER_BADGE, // it failed and the per-badge statement ran: sent per badge
    KEYED_FAILED,   // it failed and so did the per-badge statement: fail every request
};

// A run of kept rows.
struct RowRange {
    uint32_t first = 0;
    uint32_t count = 0;
};

struct KeyedResult {
    std::mutex lock; // held while it is sent and while its phase moves on
    std::atomic<KeyedPhase> phase{KEYED_NOT_SENT};
    DbKeptRows rows;              // grouped by badge: each badge's rows adjacent
    std::vector<RowRange> ranges; // per badge id, its rows
    std::string reason; // why it is sent per badge, or the failure's text
    int error = 0;      // KEYED_FAILED: the per-badge statement's error
    ~KeyedResult() { ReleaseKeptRows(&rows); }
};

// The results of one scope: the run (statements that name no terminal) or
// one terminal. Once kept, a result does not change until the scope goes, so
// a cursor served from it needs no lock.
struct Scope {
    // Per form, twice: keying every badge, and keying the badges of the
    // terminal's clients (see FormState::assignedTemplate).
    std::vector<std::unique_ptr<KeyedResult>> keyed;
    std::mutex wholeLock; // guards `whole`, held while one is sent
    std::map<std::string, std::unique_ptr<DbKeptRows>> whole;
    // Set when the cache lets the scope go: every job of its terminal has
    // ended, so what the prefetcher would still send for it nobody asks.
    std::atomic<bool> released{false};
    Scope() {
        for (int i = 0; i < 2 * kKeyedFormCount; ++i) {
            keyed.push_back(std::make_unique<KeyedResult>());
        }
    }
    ~Scope() {
        for (auto &entry : whole) {
            ReleaseKeptRows(entry.second.get());
        }
    }
    Scope(const Scope &) = delete;
    Scope &operator=(const Scope &) = delete;
};

struct FormState {
    FormMode mode = FORM_UNCHECKED;
    std::string keyedTemplate; // FORM_KEYED: its keyed statement
    // FORM_KEYED, for a form that names the terminal: the keyed statement of
    // the walks of a terminal with assignments, keying only the badges of its
    // clients; empty when there is none.
    std::string assignedTemplate;
    // The same in the order the server chooses, without the hint, for a
    // terminal whose clients hold fewer than a quarter of the badges (see
    // ManyClientBadges).
    std::string fewClientsTemplate;
    std::string reason;        // FORM_PER_BADGE: why
    // FORM_KEYED, for a form that names the terminal: its keyed statement
    // taken apart to ask for several terminals at once, when it can be.
    bool joint = false;
    TerminalGroupParts jointParts;
    // For the time authorisation and the access profile of a joint block:
    // the badges' classes (BadgeClassStatement), when the columns allow;
    // empty otherwise.
    std::string classStatement;
};

// Hash of a badge number looked up by its bytes, without a copy.
struct TextHash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};

// Shared by the jobs that run at the same time, each in its own thread.
struct Cache {
    std::mutex lock; // guards every member below but `prepared`
    // Set once the columns are checked and the badge numbers loaded: from
    // then on `forms` and `badgeIds` are only read, without the lock.
    std::atomic<bool> prepared{false};
    bool columnsChecked = false;
    std::vector<FormState> forms = std::vector<FormState>(kKeyedFormCount);
    bool keysLoaded = false;
    int keysStatus = 0;
    std::string keysError;
    // Badge numbers of the key table, each with its id: its position in
    // every keyed result's ranges.
    std::vector<std::string> badgeKeys; // by id: in byte order, as the statement sorts them
    bool keysSorted = false;            // checked, not assumed
    std::unordered_map<std::string_view, uint32_t, TextHash> badgeIds; // into badgeKeys
    // Terminals per joint statement (terminal_groups.h): fewer the more
    // badges, for the server's temporary table and the rows kept at once.
    size_t jointTerminals = 1;
    std::shared_ptr<Scope> run = std::make_shared<Scope>();
    std::map<std::string, std::shared_ptr<Scope>> terminals;
    std::map<std::string, int> runningJobs; // per terminal: jobs started and not ended
    // Per function: the forms naming the terminal that its jobs asked for,
    // learned as they end.
    std::map<std::string, std::set<int>> formsOfFunction;
    // The terminal of the jobs that come next and their functions, whose
    // statements the prefetcher sends ahead; the one it was last given.
    std::string nextTerminal;
    std::set<std::string> nextFunctions;
    std::string prefetched;
    // The prefetcher: a thread that sends the next terminal's statements
    // while the jobs of this one walk.
    std::thread prefetcher;
    std::condition_variable prefetchWake;
    // The terminal of each run of jobs (one terminal's jobs in a row), in
    // the order they start, when the jobs are known. A terminal of exactly
    // one run has its run's index; its keyed results of forms that name the
    // terminal are asked for together with those of the other terminals of
    // its block of jointTerminals runs that walk every badge.
    std::vector<std::string> runs;
    std::map<std::string, size_t> runOfTerminal;
    size_t startedRun = 0; // the run of the job started last
    // Held while a keyed result of a form that names the terminal, for
    // walks of every badge, is sent or looked at unkept; taken before the
    // result's own lock, so a joint statement can lock the results of its
    // other terminals.
    std::mutex jointLock;
    // The classes of every badge for the time authorisation, loaded by the
    // first block that asks for it; guarded by jointLock.
    enum { CLASSES_NOT_LOADED, CLASSES_LOADED, CLASSES_FAILED } classesState = CLASSES_NOT_LOADED;
    BadgeClasses classes;
    std::deque<std::pair<std::string, std::set<int>>> prefetchQueue; // terminal, forms
    bool stopping = false;
};

Cache *Current = nullptr;

// The row of a count of zero, for a badge that a countAboveZero form's
// keyed result does not list: its key column, then "0".
const DbKeptRows kZeroCount = [] {
    DbKeptRows row;
    row.columns = 2;
    row.keyColumns = 1;
    row.rowCount = 1;
    row.bytes = {'\0', '0', '\0'};
    row.rowStart = {0, 3};
    row.lengths = {0, 1};
    row.binary = {true, true};
    return row;
}();

// The row of a count above zero: the count 1, as a countAboveZero form's
// keyed statement lists the badge.
const DbKeptRows kOneCount = [] {
    DbKeptRows row = kZeroCount;
    row.bytes = {'\0', '1', '\0'};
    return row;
}();

// Rows a joint statement may gather per terminal and badge before the
// terminals are asked for in fewer at once, and the most at once.
constexpr size_t kJointBadgeRows = 400000;
constexpr size_t kMostJointTerminals = 4;

// What one job's thread keeps for itself: its notes, and the last badge and
// scopes it looked up, found again without a lock or a search. The scopes
// stay alive while the job serves cursors from them.
struct JobView {
    std::set<std::string> notes;
    uint32_t lastBadgeId = 0; // the id looked up last
    bool lastBadgeKnown = false;
    std::shared_ptr<Scope> run;
    std::string terminalName; // the terminal scope looked up last
    std::shared_ptr<Scope> terminal;
    // The job walks the badges of the terminal's clients: its badge
    // statement was the one for a terminal with assignments.
    bool assignedWalk = false;
    // For an assigned walk, whether its terminal is asked for in joint
    // statements (JointMember): -1 not known yet, 0 no, 1 yes.
    int assignedJoins = -1;
    // Per form that names the terminal: whether the job asked for it. Set on
    // every request, so a flag per form rather than a set.
    std::vector<bool> askedTerminalForms = std::vector<bool>(kKeyedFormCount);
};

thread_local JobView View;

int FormIndex(const KeyedForm &form) {
    return static_cast<int>(&form - kKeyedForms);
}

bool IsClientError(int error) {
    return error >= 2000 && error <= 2999;
}

std::string ArgText(std::initializer_list<StatementArg> args, int position) {
    const StatementArg &arg = args.begin()[position];
    return arg.text != nullptr ? arg.text : std::to_string(arg.number);
}

// A column's character set, collation and data type, each followed by a
// blank, when it is found exactly once; letter case of names is ignored.
bool ColumnType(const DbKeptRows &columns, const char *tableName, const char *columnName,
                std::string *type) {
    int found = 0;
    for (size_t row = 0; row < columns.rowCount; ++row) {
        const char *table = KeptField(columns, row, 0);
        const char *name = KeptField(columns, row, 1);
        if (table != nullptr && name != nullptr && strcasecmp(table, tableName) == 0 &&
            strcasecmp(name, columnName) == 0) {
            ++found;
            type->clear();
            for (unsigned int column = 2; column <= 4; ++column) {
                const char *value = KeptField(columns, row, column);
                *type += std::string(value != nullptr ? value : "") + " ";
            }
        }
    }
    return found == 1;
}

// Whether a form of a joint block may be answered from the badges' classes
// (see BadgeClassStatement): the two class columns compare alike, and for
// the access profile the priority is an integer, which the engine orders.
bool ClassesAnswer(const KeyedForm &form, const DbKeptRows &columns) {
    std::string awbClass, m35Class, priority;
    if (!ColumnType(columns, "Orv301Awb", "AWBBKL", &awbClass) ||
        !ColumnType(columns, "MGSST35P", "M35BKL", &m35Class)) {
        return false;
    }
    // The data types may differ (CHAR and VARCHAR compare alike).
    awbClass.erase(awbClass.rfind(' ', awbClass.size() - 2));
    m35Class.erase(m35Class.rfind(' ', m35Class.size() - 2));
    if (awbClass != m35Class) {
        return false;
    }
    if (form.tmpl == kTimeAuthorisationStatement) {
        return true;
    }
    if (form.tmpl != kAccessStatement || !ColumnType(columns, "Orv301Awb", "AWBZUV", &priority)) {
        return false;
    }
    priority.pop_back();
    return IntegerDataType(priority.substr(priority.rfind(' ') + 1));
}

// Looks the compared columns up once: each form is keyed when its column's
// character set is handled (and its number column is an integer), else sent
// per badge. Without an answer, every form is sent per badge.
void CheckColumns(Cache *cache) {
    cache->columnsChecked = true;
    DbKeptRows columns;
    int status = KeepRows("SELECT TABLE_NAME, COLUMN_NAME, CHARACTER_SET_NAME, COLLATION_NAME, "
                          "DATA_TYPE FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = "
                          "'Orvadat'",
                          0, &columns);
    for (int i = 0; i < kKeyedFormCount; ++i) {
        const KeyedForm &form = kKeyedForms[i];
        FormState &state = cache->forms[i];
        state.mode = FORM_PER_BADGE;
        if (status != 0) {
            state.reason = "the columns could not be looked up: " + columns.errorText;
            continue;
        }
        // Letter case of names is ignored, as the server does with
        // lower_case_table_names; a name found twice is not taken.
        int found = 0;
        std::string characterSet, collation;
        bool numberIsInteger = form.numberColumn == nullptr;
        for (size_t row = 0; row < columns.rowCount; ++row) {
            const char *table = KeptField(columns, row, 0);
            const char *name = KeptField(columns, row, 1);
            if (table == nullptr || name == nullptr) {
                continue;
            }
            if (strcasecmp(table, form.keyTable) == 0 && strcasecmp(name, form.keyColumn) == 0) {
                ++found;
                const char *set = KeptField(columns, row, 2);
                const char *named = KeptField(columns, row, 3);
                characterSet = set != nullptr ? set : "";
                collation = named != nullptr ? named : "";
            }
            if (form.numberColumn != nullptr && strcasecmp(table, "Orv119Msd") == 0 &&
                strcasecmp(name, form.numberColumn) == 0) {
                const char *type = KeptField(columns, row, 4);
                numberIsInteger = type != nullptr && IntegerDataType(type);
            }
        }
        const std::string column = std::string(form.keyTable) + "." + form.keyColumn;
        if (found != 1) {
            state.reason = found == 0 ? "column " + column + " not visible to the login"
                                      : "column " + column + " found more than once";
            continue;
        }
        if (!numberIsInteger) {
            state.reason = std::string("column Orv119Msd.") + form.numberColumn +
                           " is not an integer column";
            continue;
        }
        state.keyedTemplate = KeyedStatementTemplate(form, characterSet, collation);
        // Only while the badge statement selects by exactly that condition.
        if (form.terminalArg >= 0 &&
            std::strstr(kBadgeStatementForTerminal, kAssignedBadgeCondition) != nullptr) {
            state.assignedTemplate = KeyedStatementTemplate(form, characterSet, collation, true);
            state.fewClientsTemplate =
                KeyedStatementTemplate(form, characterSet, collation, true, true);
        }
        if (state.keyedTemplate.empty()) {
            state.reason = "column " + column + " has character set " + characterSet +
                           " and collation " + collation;
            continue;
        }
        state.mode = FORM_KEYED;
        state.reason.clear();
        state.joint = form.terminalArg >= 0 && form.numberColumn == nullptr &&
                      SplitTerminalCondition(state.keyedTemplate, &state.jointParts);
        if (state.joint && ClassesAnswer(form, columns)) {
            state.classStatement = BadgeClassStatement(characterSet, collation);
        }
    }
    ReleaseKeptRows(&columns);
}

// Loads the key table's badge numbers once. Returns false when they are not
// known (the statement failed); every form is then sent per badge.
bool LoadBadgeKeys(Cache *cache) {
    if (cache->keysLoaded) {
        return cache->keysStatus == 0;
    }
    DbKeptRows keys;
    int status = KeepRows(BadgeKeyStatement(), 1, &keys);
    if (status != 0 && IsClientError(status)) {
        // The connection is gone; the statement sent next fails as well.
        ReleaseKeptRows(&keys);
        return false;
    }
    cache->keysLoaded = true;
    cache->keysStatus = status;
    cache->keysError = keys.errorText;
    for (size_t row = 0; status == 0 && row < keys.rowCount; ++row) {
        if (KeptField(keys, row, 0) != nullptr) {
            cache->badgeKeys.emplace_back(KeptKey(keys, row, 0));
        }
    }
    cache->keysSorted = std::is_sorted(cache->badgeKeys.begin(), cache->badgeKeys.end());
    cache->jointTerminals = std::clamp<size_t>(
        kJointBadgeRows / std::max<size_t>(cache->badgeKeys.size(), 1), 1, kMostJointTerminals);
    cache->badgeIds.reserve(cache->badgeKeys.size());
    for (const std::string &key : cache->badgeKeys) {
        cache->badgeIds.emplace(key, static_cast<uint32_t>(cache->badgeIds.size()));
    }
    ReleaseKeptRows(&keys);
    return status == 0;
}

// The id of a badge at or after `from` in the sorted keys, searched with
// steps that double, then halve; false when it is not there.
bool FindBadgeIdFrom(const Cache &cache, std::string_view badge, uint32_t from, uint32_t *id) {
    const std::vector<std::string> &keys = cache.badgeKeys;
    size_t low = from;  // keys[low] < badge
    size_t step = 1;
    while (low + step < keys.size() && keys[low + step] < badge) {
        low += step;
        step *= 2;
    }
    size_t high = std::min(low + step, keys.size()); // badge <= keys[high] or the end
    while (high - low > 1) {
        const size_t middle = low + (high - low) / 2;
        (keys[middle] < badge ? low : high) = middle;
    }
    if (high < keys.size() && keys[high] == badge) {
        *id = static_cast<uint32_t>(high);
        return true;
    }
    return false;
}

// The id of a badge number of the key table; false for one outside it.
bool FindBadgeId(const Cache &cache, const char *badge, uint32_t *id) {
    // This thread's view, looked up once: every look-up of a thread_local
    // with members to construct is a call.
    JobView &view = View;
    const std::string_view number(badge);
    bool found = false;
    // A badge's lookups come one after the other, and a walk visits the
    // badges in the order of their numbers, mostly that of the keys: the
    // next badge is searched from the last one on.
    if (view.lastBadgeKnown) {
        const std::string &last = cache.badgeKeys[view.lastBadgeId];
        if (last == number) {
            *id = view.lastBadgeId;
            return true;
        }
        found = cache.keysSorted && last < number &&
                FindBadgeIdFrom(cache, number, view.lastBadgeId, id);
    }
    if (!found) {
        auto entry = cache.badgeIds.find(number);
        if (entry == cache.badgeIds.end()) {
            return false;
        }
        *id = entry->second;
    }
    view.lastBadgeId = *id;
    view.lastBadgeKnown = true;
    return true;
}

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
    const int sent = DbExecuteEachRow(text.c_str(), TakeKeyedRow, sink);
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

// Within a badge's rows, the run of those whose number column reads `number`.
RowRange FindNumberRows(const DbKeptRows &kept, RowRange badgeRows, const std::string &number) {
    RowRange found;
    for (uint32_t row = badgeRows.first; row < badgeRows.first + badgeRows.count; ++row) {
        const char *value = KeptField(kept, row, 1);
        if (value != nullptr && number == value) {
            if (found.count == 0) {
                found.first = row;
            }
            ++found.count;
        } else if (found.count > 0) {
            break;
        }
    }
    return found;
}

void NotePerBadge(const KeyedForm &form, const std::string &reason) {
    View.notes.insert(std::string(form.name) + ": sent per badge: " + reason);
}

// How a per-badge statement is answered.
enum KeyDecision {
    KEY,            // from its keyed statement
    SEND,           // sent per badge, without a note: the connection is gone
    SEND_NOTED,     // sent per badge, with a note saying why
};

// Checks the columns and loads the badge numbers when not done yet; the
// caller holds the cache's lock unless the cache is prepared, when nothing
// here changes it.
KeyDecision DecideForm(Cache *cache, const KeyedForm &form, std::string *why) {
    if (!cache->columnsChecked) {
        CheckColumns(cache);
    }
    const FormState &state = cache->forms[FormIndex(form)];
    if (state.mode == FORM_PER_BADGE) {
        *why = state.reason;
        return SEND_NOTED;
    }
    if (!LoadBadgeKeys(cache)) {
        if (cache->keysLoaded) {
            *why = "the badge numbers could not be read: " + cache->keysError;
            return SEND_NOTED;
        }
        return SEND;
    }
    return KEY;
}

KeyDecision Decide(Cache *cache, const KeyedForm &form, std::string *why) {
    if (cache->prepared.load(std::memory_order_acquire)) {
        return DecideForm(cache, form, why);
    }
    std::lock_guard<std::mutex> lock(cache->lock);
    KeyDecision decision = DecideForm(cache, form, why);
    if (cache->columnsChecked && cache->keysLoaded) {
        cache->prepared.store(true, std::memory_order_release);
    }
    return decision;
}

// The scope of a terminal name ("" for the run), made on first use; the
// one of the job's last request is found without the lock.
Scope &ScopeFor(Cache *cache, const char *name) {
    JobView &view = View; // looked up once, as in FindBadgeId
    if (name[0] == '\0') {
        if (!view.run) {
            std::lock_guard<std::mutex> lock(cache->lock);
            view.run = cache->run;
        }
        return *view.run;
    }
    if (!view.terminal || view.terminalName != name) {
        std::lock_guard<std::mutex> lock(cache->lock);
        std::shared_ptr<Scope> &slot = cache->terminals[name];
        if (!slot) {
            slot = std::make_shared<Scope>();
        }
        view.terminal = slot;
        view.terminalName = name;
    }
    return *view.terminal;
}

// Keeps a statement of the scope that names no badge, as a job would when
// it asks for it (see AnswerWhole); returns the kept rows, or null when it
// failed, which a job asking for it then meets itself, or when the scope was
// let go and it is not kept.
const DbKeptRows *KeepWhole(Scope *scope, const std::string &text) {
    std::lock_guard<std::mutex> lock(scope->wholeLock);
    auto found = scope->whole.find(text);
    if (found == scope->whole.end()) {
        if (scope->released) {
            return nullptr;
        }
        auto rows = std::make_unique<DbKeptRows>();
        if (KeepRows(text, 0, rows.get()) != 0) {
            ReleaseKeptRows(rows.get());
            return nullptr;
        }
        found = scope->whole.emplace(text, std::move(rows)).first;
    }
    return found->second.get();
}

// The scope of a terminal, made when there is none; the cache's lock is held.
std::shared_ptr<Scope> TerminalScopeLocked(Cache *cache, const std::string &terminal) {
    std::shared_ptr<Scope> &slot = cache->terminals[terminal];
    if (!slot) {
        slot = std::make_shared<Scope>();
    }
    return slot;
}

std::shared_ptr<Scope> TerminalScope(Cache *cache, const std::string &terminal) {
    std::lock_guard<std::mutex> lock(cache->lock);
    return TerminalScopeLocked(cache, terminal);
}

// The scope of a terminal whose statements the prefetcher sends ahead, as
// TerminalScope; null when the terminal's jobs have all started and ended,
// as they may have before the prefetcher gets to it: none would ask for
// what it sends.
std::shared_ptr<Scope> AheadScope(Cache *cache, const std::string &terminal) {
    std::lock_guard<std::mutex> lock(cache->lock);
    auto run = cache->runOfTerminal.find(terminal);
    if (run != cache->runOfTerminal.end() && run->second < cache->startedRun &&
        cache->runningJobs.count(terminal) == 0) {
        return nullptr;
    }
    return TerminalScopeLocked(cache, terminal);
}

// How a terminal's jobs walk, told by its row and its client assignments,
// which are kept in its scope just as its jobs keep them.
enum TerminalWalk {
    WALK_NONE,     // no active row, or it could not be read: the jobs end before walking
    WALK_EVERY,    // every valid badge
    WALK_ASSIGNED, // the badges of its clients
};

TerminalWalk WalkOfTerminal(Scope *scope, const std::string &terminal) {
    std::string text;
    const DbKeptRows *row = nullptr;
    if (!FormatStatementText(kTerminalStatement, {terminal.c_str()}, &text) ||
        (row = KeepWhole(scope, text)) == nullptr || row->rowCount == 0 ||
        !FormatStatementText(kAssignmentCountStatement, {terminal.c_str()}, &text)) {
        return WALK_NONE;
    }
    const DbKeptRows *count = KeepWhole(scope, text);
    if (count == nullptr) {
        return WALK_NONE;
    }
    const char *field = count->rowCount > 0 ? KeptField(*count, 0, 0) : nullptr;
    return field != nullptr && std::strtol(field, nullptr, 10) > 0 ? WALK_ASSIGNED : WALK_EVERY;
}

// Whether a terminal's results of the forms that name it are asked for in
// its block's joint statements: a terminal of one run that walks every
// badge, or the badges of its clients when they are at least a quarter of
// all. With fewer, its own keyed statement, keying only those badges, costs
// less than its share of a joint one. The rows of a badge are the same from
// either, so its walk may read the joint one.
// Whether the badges a terminal with assignments walks (its badge
// statement's rows, kept in its scope) are at least a quarter of all; false
// when its badge statement failed.
bool ManyClientBadges(Cache *cache, Scope *scope, const std::string &terminal) {
    size_t badges = 0;
    {
        std::lock_guard<std::mutex> lock(cache->lock);
        badges = cache->badgeKeys.size();
    }
    std::string text;
    const DbKeptRows *rows = nullptr;
    return FormatStatementText(kBadgeStatementForTerminal, {terminal.c_str()}, &text) &&
           (rows = KeepWhole(scope, text)) != nullptr && rows->rowCount * 4 >= badges;
}

bool JointMember(Cache *cache, Scope *scope, const std::string &terminal) {
    {
        std::lock_guard<std::mutex> lock(cache->lock);
        if (cache->jointTerminals < 2 || cache->runOfTerminal.count(terminal) == 0) {
            return false;
        }
    }
    const TerminalWalk walk = WalkOfTerminal(scope, terminal);
    if (walk != WALK_ASSIGNED) {
        return walk == WALK_EVERY;
    }
    return ManyClientBadges(cache, scope, terminal);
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
    const int sent = KeepRows(text, 0, &check);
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
    int sent = formatted ? KeepRows(text, keys, &result->rows) : -1;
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

// Answers a request whose keyed result is not kept: the keyed statement
// failed (or is not sent yet); its lock is held.
bool AnswerUnkept(Cache *cache, const KeyedForm &form, const char *scope, bool assigned,
                  KeyedResult *result, DbCursor *cursor, const char *tmpl,
                  std::initializer_list<StatementArg> args, int *status) {
    if (result->phase == KEYED_NOT_SENT && !SendKeyed(cache, form, scope, assigned, result)) {
        return false;
    }
    switch (result->phase.load()) {
    case KEYED_KEPT:
        return false; // served by the caller
    case KEYED_TRY_SENT: {
        int sent = SendStatement(cursor, tmpl, args);
        if (sent == 0) {
            result->phase = KEYED_PER_BADGE;
        } else if (!IsClientError(sent)) {
            result->phase = KEYED_FAILED;
            result->error = sent;
            result->reason = DbErrorText();
        }
        NotePerBadge(form, result->reason);
        *status = sent;
        return true;
    }
    case KEYED_PER_BADGE:
        NotePerBadge(form, result->reason);
        return false;
    case KEYED_FAILED:
        cursor->result = nullptr;
        cursor->kept = nullptr;
        LatchServedFailure(result->error, result->reason.c_str());
        *status = result->error;
        return true;
    case KEYED_NOT_SENT:
        break;
    }
    return false;
}

bool AnswerKeyed(Cache *cache, const KeyedForm &form, DbCursor *cursor, const char *tmpl,
                 std::initializer_list<StatementArg> args, int *status) {
    JobView &view = View; // looked up once, as in FindBadgeId
    std::string why;
    KeyDecision decision = Decide(cache, form, &why);
    if (decision != KEY) {
        if (decision == SEND_NOTED) {
            NotePerBadge(form, why);
        }
        return false;
    }
    const char *badge = args.begin()[form.badgeArg].text;
    if (badge == nullptr) {
        return false;
    }
    uint32_t badgeId = 0;
    if (!FindBadgeId(*cache, badge, &badgeId)) {
        NotePerBadge(form, "badge numbers ending in a tab or holding a NUL byte");
        return false;
    }
    const char *scope = form.terminalArg >= 0 ? args.begin()[form.terminalArg].text : "";
    if (scope == nullptr) {
        return false;
    }
    const FormState &state = cache->forms[FormIndex(form)];
    bool assigned = view.assignedWalk && !state.assignedTemplate.empty();
    if (assigned && state.joint) {
        if (view.assignedJoins < 0) {
            view.assignedJoins = JointMember(cache, &ScopeFor(cache, scope), scope) ? 1 : 0;
        }
        assigned = view.assignedJoins == 0;
    }
    if (form.terminalArg >= 0) {
        view.askedTerminalForms[FormIndex(form)] = true;
    }
    KeyedResult &result = *ScopeFor(cache, scope).keyed[2 * FormIndex(form) + assigned];
    if (result.phase.load(std::memory_order_acquire) != KEYED_KEPT) {
        std::unique_lock<std::mutex> joint(cache->jointLock, std::defer_lock);
        if (JointCandidate(form, assigned)) {
            joint.lock();
        }
        std::lock_guard<std::mutex> lock(result.lock);
        if (AnswerUnkept(cache, form, scope, assigned, &result, cursor, tmpl, args, status)) {
            return true;
        }
        if (result.phase != KEYED_KEPT) {
            return false;
        }
    }
    RowRange range = result.ranges[badgeId];
    if (form.countAboveZero) {
        ServeKeptRows(cursor, range.count > 0 ? &kOneCount : &kZeroCount, 0, 1);
        *status = 0;
        return true;
    }
    if (form.numberColumn != nullptr) {
        range = FindNumberRows(result.rows, range, ArgText(args, form.badgeArg + 1));
    }
    ServeKeptRows(cursor, &result.rows, range.first, range.count);
    *status = 0;
    return true;
}

bool AnswerWhole(Cache *cache, const WholeStatement &whole, DbCursor *cursor,
                 std::initializer_list<StatementArg> args, int *status) {
    std::string text;
    if (!FormatStatementText(whole.tmpl, args, &text)) {
        return false;
    }
    const char *name = whole.terminalArg >= 0 ? args.begin()[whole.terminalArg].text : "";
    if (name == nullptr) {
        return false;
    }
    Scope &scope = ScopeFor(cache, name);
    std::lock_guard<std::mutex> lock(scope.wholeLock);
    auto found = scope.whole.find(text);
    if (found == scope.whole.end()) {
        auto rows = std::make_unique<DbKeptRows>();
        int sent = KeepRows(text, 0, rows.get());
        if (sent != 0) {
            // Not kept: the next request sends it again, as the generator
            // would. A server error counts as the statement's own.
            if (!IsClientError(sent)) {
                LatchServedFailure(sent, rows->errorText.c_str());
            }
            ReleaseKeptRows(rows.get());
            cursor->result = nullptr;
            cursor->kept = nullptr;
            *status = sent;
            return true;
        }
        found = scope.whole.emplace(text, std::move(rows)).first;
    }
    const DbKeptRows &rows = *found->second;
    ServeKeptRows(cursor, &rows, 0, rows.rowCount);
    if (whole.tmpl == kBadgeStatementForTerminal) {
        View.assignedWalk = true;
    }
    *status = 0;
    return true;
}

bool AnswerStatement(DbCursor *cursor, const char *tmpl, std::initializer_list<StatementArg> args,
                     int *status) {
    if (Current == nullptr) {
        return false;
    }
    if (const KeyedForm *form = FindKeyedForm(tmpl)) {
        return AnswerKeyed(Current, *form, cursor, tmpl, args, status);
    }
    for (const WholeStatement &whole : kWholeStatements) {
        if (whole.tmpl == tmpl) {
            return AnswerWhole(Current, whole, cursor, args, status);
        }
    }
    return false;
}

// Sends, with the cache's jointLock where it may be sent jointly, the keyed
// statement of a form for a terminal unless it is sent. Returns false when
// the connection is gone.
bool SendAhead(Cache *cache, Scope *scope, const std::string &terminal, int index, bool assigned) {
    const KeyedForm &form = kKeyedForms[index];
    std::unique_lock<std::mutex> joint(cache->jointLock, std::defer_lock);
    if (JointCandidate(form, assigned)) {
        joint.lock();
    }
    KeyedResult &result = *scope->keyed[2 * index + assigned];
    std::lock_guard<std::mutex> lock(result.lock);
    return scope->released || result.phase != KEYED_NOT_SENT ||
           SendKeyed(cache, form, terminal.c_str(), assigned, &result);
}

// Sends ahead what the jobs of a terminal will ask for first: its row, its
// client assignments and, with some, its badge statement, then the keyed results
// of the forms its functions' jobs asked for on the terminals before. Each
// is kept just as if a job had sent it, so the jobs find it and wait no more.
void Prefetch(Cache *cache, const std::string &terminal, const std::set<int> &forms) {
    std::shared_ptr<Scope> scope = AheadScope(cache, terminal);
    // Only for a terminal that is there and active: the jobs of any other
    // end before their walks.
    const TerminalWalk walk = scope != nullptr ? WalkOfTerminal(scope.get(), terminal) : WALK_NONE;
    if (walk == WALK_NONE) {
        return;
    }
    const bool assigned = walk == WALK_ASSIGNED;
    std::string text;
    if (assigned &&
        (!FormatStatementText(kBadgeStatementForTerminal, {terminal.c_str()}, &text) ||
         KeepWhole(scope.get(), text) == nullptr)) {
        return;
    }
    const bool member = assigned && JointMember(cache, scope.get(), terminal);
    for (int index : forms) {
        // As the jobs of this terminal will ask: keying its clients' badges
        // or all.
        const FormState &state = cache->forms[index];
        const bool forAssigned =
            assigned && !state.assignedTemplate.empty() && !(member && state.joint);
        if (!SendAhead(cache, scope.get(), terminal, index, forAssigned)) {
            return; // the connection is gone
        }
    }
    // The joint statements of the next block, sent while this block's
    // terminals walk: the run jointTerminals - 1 after this one is in the
    // next block, unless this terminal opens its own.
    std::string ahead;
    {
        std::lock_guard<std::mutex> lock(cache->lock);
        auto run = cache->runOfTerminal.find(terminal);
        const size_t step = cache->jointTerminals - 1;
        if (step > 0 && run != cache->runOfTerminal.end() &&
            run->second + step < cache->runs.size() &&
            cache->runOfTerminal.count(cache->runs[run->second + step]) != 0) {
            ahead = cache->runs[run->second + step];
        }
    }
    if (ahead.empty()) {
        return;
    }
    std::shared_ptr<Scope> aheadScope = AheadScope(cache, ahead);
    if (aheadScope == nullptr || !JointMember(cache, aheadScope.get(), ahead)) {
        return;
    }
    for (int index : forms) {
        if (cache->forms[index].joint && !SendAhead(cache, aheadScope.get(), ahead, index, false)) {
            return;
        }
    }
}

void RunPrefetcher(Cache *cache) {
    std::unique_lock<std::mutex> lock(cache->lock);
    for (;;) {
        cache->prefetchWake.wait(
            lock, [cache] { return cache->stopping || !cache->prefetchQueue.empty(); });
        if (cache->stopping) {
            return;
        }
        auto request = std::move(cache->prefetchQueue.front());
        cache->prefetchQueue.pop_front();
        lock.unlock();
        Prefetch(cache, request.first, request.second);
        lock.lock();
    }
}

// Hands the next terminal to the prefetcher once the cache is prepared and
// the jobs have shown which results its functions need; the cache's lock is
// held.
void PrefetchNext(Cache *cache) {
    if (cache->nextTerminal.empty() || cache->nextTerminal == cache->prefetched ||
        !cache->prepared.load(std::memory_order_acquire)) {
        return;
    }
    std::set<int> forms;
    for (const std::string &function : cache->nextFunctions) {
        auto learned = cache->formsOfFunction.find(function);
        if (learned != cache->formsOfFunction.end()) {
            forms.insert(learned->second.begin(), learned->second.end());
        }
    }
    if (forms.empty()) {
        return;
    }
    cache->prefetched = cache->nextTerminal;
    cache->prefetchQueue.emplace_back(cache->nextTerminal, std::move(forms));
    if (!cache->prefetcher.joinable()) {
        cache->prefetcher = std::thread(RunPrefetcher, cache);
    }
    cache->prefetchWake.notify_one();
}

} // namespace

void StartStatementCache() {
    StopStatementCache();
    Current = new Cache;
    SetDbStatementSource(AnswerStatement);
}

void StopStatementCache() {
    SetDbStatementSource(nullptr);
    View = JobView{};
    if (Current == nullptr) {
        return;
    }
    {
        std::lock_guard<std::mutex> lock(Current->lock);
        Current->stopping = true;
    }
    Current->prefetchWake.notify_one();
    if (Current->prefetcher.joinable()) {
        Current->prefetcher.join();
    }
    delete Current;
    Current = nullptr;
}

void StartCachedJob(const std::string &terminalName, const std::string &nextTerminal,
                    const std::set<std::string> &nextFunctions) {
    if (Current == nullptr) {
        return;
    }
    std::lock_guard<std::mutex> lock(Current->lock);
    ++Current->runningJobs[terminalName];
    for (size_t run = Current->startedRun; run < Current->runs.size(); ++run) {
        if (Current->runs[run] == terminalName) {
            Current->startedRun = run;
            break;
        }
    }
    // The results of terminals no started job builds go, but for the one
    // sent ahead and those of runs still to come; a job that still serves
    // from one holds it until it ends.
    for (auto scope = Current->terminals.begin(); scope != Current->terminals.end();) {
        auto running = Current->runningJobs.find(scope->first);
        auto run = Current->runOfTerminal.find(scope->first);
        if ((running == Current->runningJobs.end() || running->second == 0) &&
            scope->first != Current->prefetched &&
            (run == Current->runOfTerminal.end() || run->second < Current->startedRun)) {
            scope->second->released = true;
            scope = Current->terminals.erase(scope);
        } else {
            ++scope;
        }
    }
    if (nextTerminal != Current->nextTerminal) {
        Current->nextTerminal = nextTerminal;
        Current->nextFunctions = nextFunctions;
    }
    PrefetchNext(Current);
}

void SetCachedJobOrder(const std::vector<std::string> &terminals) {
    if (Current == nullptr) {
        return;
    }
    std::lock_guard<std::mutex> lock(Current->lock);
    Current->runs.clear();
    for (const std::string &terminal : terminals) {
        if (Current->runs.empty() || Current->runs.back() != terminal) {
            Current->runs.push_back(terminal);
        }
    }
    std::map<std::string, int> seen;
    for (const std::string &terminal : Current->runs) {
        ++seen[terminal];
    }
    Current->runOfTerminal.clear();
    for (size_t run = 0; run < Current->runs.size(); ++run) {
        if (seen[Current->runs[run]] == 1) {
            Current->runOfTerminal[Current->runs[run]] = run;
        }
    }
}

void BeginCachedJob() {
    View = JobView{};
}

void EndCachedJob(const std::string &terminalName, const std::string &function) {
    const std::vector<bool> asked = std::move(View.askedTerminalForms);
    View = JobView{};
    if (Current == nullptr) {
        return;
    }
    std::lock_guard<std::mutex> lock(Current->lock);
    std::set<int> &forms = Current->formsOfFunction[function];
    for (int index = 0; index < static_cast<int>(asked.size()); ++index) {
        if (asked[index]) {
            forms.insert(index);
        }
    }
    PrefetchNext(Current);
    auto running = Current->runningJobs.find(terminalName);
    if (running != Current->runningJobs.end() && --running->second == 0) {
        Current->runningJobs.erase(running);
    }
}

std::vector<std::string> CachedJobNotes() {
    return std::vector<std::string>(View.notes.begin(), View.notes.end());
}
