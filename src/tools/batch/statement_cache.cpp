#include "tools/batch/statement_cache.h"

#include "db/kept_rows.h"
#include "lookup/statements.h"
#include "tools/batch/keyed_statements.h"

#include <strings.h>

#include <map>
#include <memory>
#include <set>
#include <unordered_set>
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

struct KeyedResult {
    KeyedPhase phase = KEYED_NOT_SENT;
    DbKeptRows rows;
    std::string reason; // why it is sent per badge, or the failure's text
    int error = 0;      // KEYED_FAILED: the per-badge statement's error
    ~KeyedResult() { ReleaseKeptRows(&rows); }
};

struct FormState {
    FormMode mode = FORM_UNCHECKED;
    std::string keyedTemplate; // FORM_KEYED: its keyed statement
    std::string reason;        // FORM_PER_BADGE: why
};

struct Cache {
    bool columnsChecked = false;
    std::vector<FormState> forms = std::vector<FormState>(kKeyedFormCount);
    bool keysLoaded = false;
    int keysStatus = 0;
    std::string keysError;
    std::unordered_set<std::string> badgeKeys;
    std::string terminal; // the terminal whose results are kept
    // Keyed results: per form, by terminal name ("" for the run).
    std::vector<std::map<std::string, std::unique_ptr<KeyedResult>>> keyed =
        std::vector<std::map<std::string, std::unique_ptr<KeyedResult>>>(kKeyedFormCount);
    std::map<std::string, std::unique_ptr<DbKeptRows>> wholeForRun;
    std::map<std::string, std::unique_ptr<DbKeptRows>> wholeForTerminal;
    std::set<std::string> jobNotes;
};

Cache *Current = nullptr;

int FormIndex(const KeyedForm &form) {
    return static_cast<int>(&form - kKeyedForms);
}

bool IsClientError(int error) {
    return error >= 2000 && error <= 2999;
}

void ReleaseWhole(std::map<std::string, std::unique_ptr<DbKeptRows>> *kept) {
    for (auto &entry : *kept) {
        ReleaseKeptRows(entry.second.get());
    }
    kept->clear();
}

std::string ArgText(std::initializer_list<StatementArg> args, int position) {
    const StatementArg &arg = args.begin()[position];
    return arg.text != nullptr ? arg.text : std::to_string(arg.number);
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
        for (MYSQL_ROW row : columns.rows) {
            if (row[0] == nullptr || row[1] == nullptr) {
                continue;
            }
            if (strcasecmp(row[0], form.keyTable) == 0 && strcasecmp(row[1], form.keyColumn) == 0) {
                ++found;
                characterSet = row[2] != nullptr ? row[2] : "";
                collation = row[3] != nullptr ? row[3] : "";
            }
            if (form.numberColumn != nullptr && strcasecmp(row[0], "Orv119Msd") == 0 &&
                strcasecmp(row[1], form.numberColumn) == 0) {
                numberIsInteger = row[4] != nullptr && IntegerDataType(row[4]);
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
        if (state.keyedTemplate.empty()) {
            state.reason = "column " + column + " has character set " + characterSet +
                           " and collation " + collation;
            continue;
        }
        state.mode = FORM_KEYED;
        state.reason.clear();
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
    int status = KeepRows(BadgeKeyStatement(), 0, &keys);
    if (status != 0 && IsClientError(status)) {
        // The connection is gone; the statement sent next fails as well.
        ReleaseKeptRows(&keys);
        return false;
    }
    cache->keysLoaded = true;
    cache->keysStatus = status;
    cache->keysError = keys.errorText;
    if (status == 0) {
        const unsigned long *lengths;
        mysql_data_seek(keys.result, 0);
        MYSQL_ROW row;
        while ((row = mysql_fetch_row(keys.result)) != nullptr) {
            lengths = mysql_fetch_lengths(keys.result);
            if (row[0] != nullptr) {
                cache->badgeKeys.emplace(row[0], lengths[0]);
            }
        }
    }
    ReleaseKeptRows(&keys);
    return status == 0;
}

void NotePerBadge(Cache *cache, const KeyedForm &form, const std::string &reason) {
    cache->jobNotes.insert(std::string(form.name) + ": sent per badge: " + reason);
}

bool AnswerKeyed(Cache *cache, const KeyedForm &form, DbCursor *cursor, const char *tmpl,
                 std::initializer_list<StatementArg> args, int *status) {
    if (!cache->columnsChecked) {
        CheckColumns(cache);
    }
    FormState &state = cache->forms[FormIndex(form)];
    if (state.mode == FORM_PER_BADGE) {
        NotePerBadge(cache, form, state.reason);
        return false;
    }
    if (!LoadBadgeKeys(cache)) {
        if (cache->keysLoaded) {
            NotePerBadge(cache, form, "the badge numbers could not be read: " + cache->keysError);
        }
        return false;
    }
    const char *badge = args.begin()[form.badgeArg].text;
    if (badge == nullptr) {
        return false;
    }
    if (cache->badgeKeys.count(badge) == 0) {
        NotePerBadge(cache, form, "a badge number outside the key table");
        return false;
    }
    const std::string scope = form.terminalArg >= 0 ? ArgText(args, form.terminalArg) : "";
    std::unique_ptr<KeyedResult> &slot = cache->keyed[FormIndex(form)][scope];
    if (!slot) {
        slot = std::make_unique<KeyedResult>();
    }
    KeyedResult &result = *slot;
    if (result.phase == KEYED_NOT_SENT) {
        std::string text;
        bool formatted = form.terminalArg >= 0
                             ? FormatStatementText(state.keyedTemplate.c_str(),
                                                   {scope.c_str()}, &text)
                             : FormatStatementText(state.keyedTemplate.c_str(), {}, &text);
        int sent = formatted ? KeepRows(text, form.numberColumn != nullptr ? 2 : 1, &result.rows)
                             : -1;
        if (sent == 0) {
            result.phase = KEYED_KEPT;
        } else if (IsClientError(sent)) {
            return false;
        } else {
            result.phase = KEYED_TRY_SENT;
            result.reason = "the keyed statement failed: " +
                            (formatted ? result.rows.errorText : std::string("not formatted"));
        }
    }
    switch (result.phase) {
    case KEYED_KEPT: {
        std::string key = form.numberColumn != nullptr
                              ? KeptRowsKey({badge, ArgText(args, form.badgeArg + 1)})
                              : KeptRowsKey({badge});
        const DbKeptRows::Range *range = FindKeptRows(result.rows, key);
        ServeKeptRows(cursor, &result.rows, range != nullptr ? range->first : 0,
                      range != nullptr ? range->count : 0);
        *status = 0;
        return true;
    }
    case KEYED_TRY_SENT: {
        int sent = SendStatement(cursor, tmpl, args);
        if (sent == 0) {
            result.phase = KEYED_PER_BADGE;
        } else if (!IsClientError(sent)) {
            result.phase = KEYED_FAILED;
            result.error = sent;
            result.reason = DbErrorText();
        }
        NotePerBadge(cache, form, result.reason);
        *status = sent;
        return true;
    }
    case KEYED_PER_BADGE:
        NotePerBadge(cache, form, result.reason);
        return false;
    case KEYED_FAILED:
        cursor->result = nullptr;
        cursor->kept = nullptr;
        LatchServedFailure(result.error, result.reason.c_str());
        *status = result.error;
        return true;
    case KEYED_NOT_SENT:
        break;
    }
    return false;
}

bool AnswerWhole(Cache *cache, const WholeStatement &whole, DbCursor *cursor,
                 std::initializer_list<StatementArg> args, int *status) {
    std::string text;
    if (!FormatStatementText(whole.tmpl, args, &text)) {
        return false;
    }
    auto &kept = whole.terminalArg >= 0 ? cache->wholeForTerminal : cache->wholeForRun;
    auto found = kept.find(text);
    if (found == kept.end()) {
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
        found = kept.emplace(text, std::move(rows)).first;
    }
    const DbKeptRows &rows = *found->second;
    ServeKeptRows(cursor, &rows, 0, rows.rows.size());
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

} // namespace

void StartStatementCache() {
    StopStatementCache();
    Current = new Cache;
    SetDbStatementSource(AnswerStatement);
}

void StopStatementCache() {
    SetDbStatementSource(nullptr);
    if (Current == nullptr) {
        return;
    }
    ReleaseWhole(&Current->wholeForRun);
    ReleaseWhole(&Current->wholeForTerminal);
    delete Current;
    Current = nullptr;
}

void BeginCachedJob(const std::string &terminalName) {
    if (Current == nullptr) {
        return;
    }
    Current->jobNotes.clear();
    if (Current->terminal == terminalName) {
        return;
    }
    Current->terminal = terminalName;
    ReleaseWhole(&Current->wholeForTerminal);
    for (int i = 0; i < kKeyedFormCount; ++i) {
        if (kKeyedForms[i].terminalArg >= 0) {
            Current->keyed[i].clear();
        }
    }
}

std::vector<std::string> CachedJobNotes() {
    if (Current == nullptr) {
        return {};
    }
    return std::vector<std::string>(Current->jobNotes.begin(), Current->jobNotes.end());
}
