#include "tools/batch/statement_cache_state.h"

#include "db/db.h"
#include "lookup/statements.h"

#include <utility>

namespace statement_cache {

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

} // namespace statement_cache
