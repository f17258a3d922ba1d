// The statement cache's shared state (see statement_cache.h) and what its
// parts ask of each other: the answers and what is known of a terminal
// (statement_cache.cpp), the sending of keyed statements alone, jointly or
// from the booking classes (statement_cache_send.cpp), and the look-ahead
// (statement_cache_ahead.cpp). For those files only.
#pragma once

#include "db/kept_rows.h"
#include "tools/batch/badge_classes.h"
#include "tools/batch/keyed_statements.h"
#include "tools/batch/terminal_groups.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

namespace statement_cache {

// How a per-badge statement is answered.
enum FormMode {
    FORM_UNCHECKED, // its compared column not looked at yet
    FORM_KEYED,     // from its keyed statement
    FORM_PER_BADGE, // sent per badge for the whole run; `reason` says why
};

// A keyed statement of one scope (the run, or one terminal).
enum KeyedPhase {
    KEYED_NOT_SENT,  // not needed yet
    KEYED_KEPT,      // its rows are kept
    KEYED_TRY_SENT,  // it failed; the next request sends the per-badge statement
    KEYED_PER_BADGE, // it failed and the per-badge statement ran: sent per badge
    KEYED_FAILED, // it failed, and the per-badge statement with a LastingError: fail every request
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

// How a terminal's jobs walk, told by its row and its client assignments,
// which are kept in its scope just as its jobs keep them.
enum TerminalWalk {
    WALK_NONE,     // no active row, or it could not be read: the jobs end before walking
    WALK_EVERY,    // every valid badge
    WALK_ASSIGNED, // the badges of its clients
};

int FormIndex(const KeyedForm &form);

// A client library error: the connection is gone.
bool IsClientError(int error);

// statement_cache.cpp: what is kept of a terminal and known of it.
const DbKeptRows *KeepWhole(Scope *scope, const std::string &text);
std::shared_ptr<Scope> TerminalScopeLocked(Cache *cache, const std::string &terminal);
std::shared_ptr<Scope> TerminalScope(Cache *cache, const std::string &terminal);
TerminalWalk WalkOfTerminal(Scope *scope, const std::string &terminal);
bool ManyClientBadges(Cache *cache, Scope *scope, const std::string &terminal);
bool JointMember(Cache *cache, Scope *scope, const std::string &terminal);

// statement_cache_send.cpp: sending a keyed statement.
bool JointCandidate(const KeyedForm &form, bool assigned);
bool SendKeyed(Cache *cache, const KeyedForm &form, const char *scope, bool assigned,
               KeyedResult *result);

// statement_cache_ahead.cpp: the look-ahead.
void PrefetchNext(Cache *cache);

} // namespace statement_cache
