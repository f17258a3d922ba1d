#include "tools/batch/statement_cache.h"

#include "db/db.h"
#include "lookup/statements.h"
#include "tools/batch/confirmed_reads.h"
#include "tools/batch/statement_cache_state.h"

#include <strings.h>

#include <algorithm>
#include <cstring>

namespace statement_cache {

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

// Whether a form of a joint block may be answered from the badges' classes
// (see BadgeClassStatement): the engine groups the classes by their bytes
// and, for the access profile, deduplicates the access rows by theirs and
// orders by the priority, so the class columns must hold text or integers
// that compare alike, the access row's columns text or integers, and the
// priority an integer.
bool ClassesAnswer(const KeyedForm &form, const std::vector<ColumnType> &columns) {
    const ColumnType *awbClass = FindColumnType(columns, "Orv301Awb", "AWBBKL");
    const ColumnType *m35Class = FindColumnType(columns, "MGSST35P", "M35BKL");
    if (awbClass == nullptr || m35Class == nullptr || KindOfValues(*awbClass) == VALUES_OTHER ||
        !CompareAlike(*awbClass, *m35Class)) {
        return false;
    }
    if (form.tmpl == kTimeAuthorisationStatement) {
        return true;
    }
    const ColumnType *reader = FindColumnType(columns, "MGSST35P", "M35LES");
    const ColumnType *priority = FindColumnType(columns, "Orv301Awb", "AWBZUV");
    return form.tmpl == kAccessStatement && reader != nullptr && priority != nullptr &&
           KindOfValues(*reader) != VALUES_OTHER && KindOfValues(*priority) == VALUES_INTEGER;
}

std::string Described(const ColumnType &column, const char *statement) {
    return "column " + ColumnNameIn(column, statement) + " is " + column.columnType +
           (column.collation.empty() ? "" : " under the collation " + column.collation);
}

// Why a form cannot be keyed at all, or empty: its compared column must be
// text (the key is compared as the literal would be), its number column an
// integer, and no column it names one the server compares two ways, where
// only the generator's own statement is sure to be answered as the
// generator's run answers it.
std::string WhyNotKeyed(const KeyedForm &form, const std::vector<ColumnType> &columns) {
    const std::string named = std::string(form.keyTable) + "." + form.keyColumn;
    const ColumnType *key = FindColumnType(columns, form.keyTable, form.keyColumn);
    if (key == nullptr) {
        return "column " + named + " not visible to the login, or found twice";
    }
    if (const ColumnType *column = ColumnComparedTwoWays(columns, form.tmpl)) {
        return Described(*column, form.tmpl) + ", whose comparisons the server answers two ways";
    }
    if (KindOfValues(*key) != VALUES_TEXT) {
        return Described(*key, form.tmpl) + " (" + key->characterSet + ")";
    }
    std::vector<ColumnPair> pairs;
    if (!ComparedPairs(columns, form.tmpl, &pairs)) {
        return "a column its statement compares is not visible to the login, or found twice";
    }
    for (const ColumnPair &pair : pairs) {
        if (!CompareAlike(*pair.first, *pair.second)) {
            return Described(*pair.first, form.tmpl) + " and " +
                   Described(*pair.second, form.tmpl).substr(std::strlen("column ")) +
                   ": compared with each other, they are answered two ways";
        }
    }
    if (form.numberColumn != nullptr) {
        const ColumnType *number = FindColumnType(columns, "Orv119Msd", form.numberColumn);
        if (number == nullptr || KindOfValues(*number) != VALUES_INTEGER) {
            return std::string("column Orv119Msd.") + form.numberColumn +
                   " is not an integer column";
        }
    }
    return "";
}

// The condition by which a terminal with assignments selects its clients'
// badges, as a statement on the two tables it names.
std::string AssignedCondition() {
    return std::string("SELECT 1 FROM Orvadat.Orv301Asw, Orvadat.Orv115Tfz WHERE ") +
           kAssignedBadgeCondition;
}

// Whether that condition may key a terminal's clients' badges: the badge
// statement selects by it, and it compares no column the server compares
// two ways.
bool AssignedConditionKeyed(const std::vector<ColumnType> &columns) {
    return ColumnComparedTwoWays(columns, AssignedCondition()) == nullptr &&
           ComparedPairsAlike(columns, AssignedCondition()) &&
           std::strstr(kBadgeStatementForTerminal, kAssignedBadgeCondition) != nullptr;
}

// Whether a statement may join as hash joins: every column it compares with
// another, and the compared badge-number column `key` (null: none), hashes
// its values as it compares them.
bool HashJoinExact(const std::vector<ColumnType> &columns, const std::string &text,
                   const ColumnType *key) {
    std::vector<ColumnPair> pairs;
    if (!ComparedPairs(columns, text, &pairs) || (key != nullptr && !HashesAsItCompares(*key))) {
        return false;
    }
    for (const ColumnPair &pair : pairs) {
        if (!HashJoinAlike(*pair.first, *pair.second)) {
            return false;
        }
    }
    return true;
}

// Looks the columns up once: each form is keyed where WhyNotKeyed finds
// nothing, else sent per badge; as hash joins only where HashJoinExact.
// Without an answer, every form is sent per badge.
void CheckColumns(Cache *cache) {
    cache->columnsChecked = true;
    std::vector<ColumnType> columns;
    std::string errorText;
    const int status = LoadColumnTypes(&columns, &errorText);
    const bool assignedKeyed = status == 0 && AssignedConditionKeyed(columns);
    for (int i = 0; i < kKeyedFormCount; ++i) {
        const KeyedForm &form = kKeyedForms[i];
        FormState &state = cache->forms[i];
        state.mode = FORM_PER_BADGE;
        state.reason = status != 0 ? "the columns could not be looked up: " + errorText
                                   : WhyNotKeyed(form, columns);
        if (!state.reason.empty()) {
            continue;
        }
        const ColumnType &key = *FindColumnType(columns, form.keyTable, form.keyColumn);
        const bool hashJoin = HashJoinExact(columns, form.tmpl, &key);
        state.keyedTemplate =
            KeyedStatementTemplate(form, key.characterSet, key.collation, false, !hashJoin);
        if (form.terminalArg >= 0 && assignedKeyed) {
            const bool assignedHashJoin =
                hashJoin && HashJoinExact(columns, AssignedCondition(), nullptr);
            state.assignedTemplate = KeyedStatementTemplate(form, key.characterSet, key.collation,
                                                            true, !assignedHashJoin);
            state.fewClientsTemplate =
                KeyedStatementTemplate(form, key.characterSet, key.collation, true, true);
        }
        if (state.keyedTemplate.empty()) {
            state.reason = "its statement cannot be keyed";
            continue;
        }
        state.mode = FORM_KEYED;
        state.joint = form.terminalArg >= 0 && form.numberColumn == nullptr &&
                      SplitTerminalCondition(state.keyedTemplate, &state.jointParts);
        // The class statement joins as a hash join on the badge number.
        if (state.joint && hashJoin && ClassesAnswer(form, columns)) {
            state.classStatement = BadgeClassStatement(key.characterSet, key.collation);
        }
    }
}

// Loads the key table's badge numbers once. Returns false when they are not
// known (the statement failed); every form is then sent per badge.
bool LoadBadgeKeys(Cache *cache) {
    if (cache->keysLoaded) {
        return cache->keysStatus == 0;
    }
    DbKeptRows keys;
    int status = KeepRowsConfirmed(BadgeKeyStatement(), 1, &keys);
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
        if (KeepRowsConfirmed(text, 0, rows.get()) != 0) {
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
        if (sent == 0 || (!IsClientError(sent) && !LastingError(sent))) {
            // A failure of this execution (KILL QUERY, a timeout) fails the
            // job it served; later requests send their own statements.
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
        int sent = KeepRowsConfirmed(text, 0, rows.get());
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

} // namespace statement_cache

using namespace statement_cache;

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
