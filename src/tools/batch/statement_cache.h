// The statement source of the installation run (see db/kept_rows.h): it
// answers the generator's statements from results kept for the whole run,
// which reads one snapshot.
//
// - A per-badge statement (keyed_statements.h) is answered from its keyed
//   statement, sent the first time a badge needs it: once per terminal when
//   it names the terminal, once per run otherwise.
// - Every other statement of the generator (badge list, terminal, client
//   assignments, readers, terminal display definitions) is kept by its text:
//   sent once, answered from then on.
//
// Where the keyed form cannot be exact, the per-badge statement is sent as
// the generator sends it, and the job's notes say so: a compared column of a
// character set the engine does not handle, or not visible to the login; a
// badge number outside the key table; a keyed statement that failed while
// the per-badge statement runs. When the per-badge statement fails as well,
// the job it served fails; with an error that holds for every later one (a
// missing grant, table or column), every later request of that statement
// fails with it, as each would have on its own, and otherwise (KILL QUERY, a
// timeout) each later request sends its own. A kept result without rows is
// asked for once more before a job relies on it (confirmed_reads.h).
#pragma once

#include <set>
#include <string>
#include <vector>

// Starts answering statements (SetDbStatementSource); nothing is kept yet.
// Start and stop are called while no job runs.
void StartStatementCache();

// Stops answering and releases everything kept.
void StopStatementCache();

// The terminal of each job in the order the jobs start, when they are known
// before the first starts. The keyed statements that name the terminal are
// then asked for several terminals of consecutive runs at once (see
// terminal_groups.h), and the next block of them is sent ahead.
void SetCachedJobOrder(const std::vector<std::string> &terminals);

// Jobs may run at the same time, each in a thread of its own; they share
// what is kept. Per job, in this order:
// - StartCachedJob, in the thread that starts the jobs, in the order they
//   start, with the terminal of the jobs that come after this terminal's
//   (empty for none) and their functions: results kept for terminals that no
//   started job builds any more are released, and that next terminal's
//   statements are sent ahead in a thread of the cache's own, so they are
//   kept by the time its jobs ask (what a function's jobs ask for is learned
//   from the jobs that ended);
// - BeginCachedJob, in the job's thread before the job: its notes start
//   empty;
// - EndCachedJob, in the job's thread after it.
void StartCachedJob(const std::string &terminalName, const std::string &nextTerminal,
                    const std::set<std::string> &nextFunctions);
void BeginCachedJob();
void EndCachedJob(const std::string &terminalName, const std::string &function);

// What the calling thread's job's statements did not take from keyed
// results, one line per statement, e.g. "time accounts: sent per badge: ...".
std::vector<std::string> CachedJobNotes();
