/*
 * Compares each job's new file with the target it will replace and turns the viewer's diff into
 * per-job lists of badges added, removed, changed, and gaining or losing access. It also scans the
 * generator's output for its notices and refused badges, and totals the night's access changes.
 * CompareJobFile yields one JobChanges per job, and CountNightAccess reads those paired by index
 * with the jobs. NightAccessLine then formats the totals. A target that does not exist yet makes
 * its file count as created rather than itemised.
 */
#include "tools/batch/batch_changes.h"

#include "tools/view/view.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>

namespace {

// Matched anywhere in a line, and RefusedBadges also uses its position to mark where the badge
// number ends.
constexpr std::string_view kLeftOut = " nicht in Datei gestellt: ";
// Matched only at the very end of a line.
constexpr std::string_view kReplaced = " als ? geschrieben";

// Only a count of exactly 1 takes the singular, so zero reads "0 badges".
std::string Plural(size_t count, const char *one, const char *many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

// The names of a changed badge's fields that differ, in file order, each
// once (a booking-class field may have classes both gained and lost).
std::vector<std::string> FieldNames(const BadgeDiff &badge) {
    // The linear search keeps each name at its first position, so the file order survives.
    std::vector<std::string> names;
    for (const FieldDiff &field : badge.fields) {
        if (std::find(names.begin(), names.end(), field.field) == names.end()) {
            names.push_back(field.field);
        }
    }
    return names;
}

} // namespace

JobChanges CompareJobFile(const BatchJob &job, const JobFile &file) {
    JobChanges changes;
    const FileType *type = TypeFromArgument(job.function);
    std::string oldContent;
    std::string newContent;
    if (type == nullptr) {
        changes.problem = "unknown file type " + job.function;
        return changes;
    }
    if (!ReadWholeFile(file.temp.c_str(), &newContent)) {
        changes.problem = "cannot read " + Quoted(file.temp) + ": " + std::strerror(errno);
        return changes;
    }
    // Only ENOENT is tolerated: oldContent stays empty and the file is treated as created. Any
    // other read error ends the comparison.
    if (!ReadWholeFile(file.target.c_str(), &oldContent)) {
        if (errno != ENOENT) {
            changes.problem = "cannot read " + Quoted(file.target) + ": " + std::strerror(errno);
            return changes;
        }
        changes.itemised = false;
    }
    std::string problem = WholeFileProblem(*type, oldContent);
    if (!problem.empty()) {
        changes.problem = NotWholeText(file.target, *type, problem);
        return changes;
    }
    // The same bytes read whole as the target did.
    problem = newContent == oldContent ? "" : WholeFileProblem(*type, newContent);
    if (!problem.empty()) {
        changes.problem = NotWholeText(file.temp, *type, problem);
        return changes;
    }
    // For a created file only the new badges are counted for the summary, and every list stays
    // empty.
    if (!changes.itemised) {
        changes.compared = true;
        changes.summary = DiffSummary(CountNewBadges(*type, newContent));
        changes.unit = AccessUnitOf(*type);
        return changes;
    }
    DownloadDiff diff = CompareDownloads(*type, oldContent, newContent);
    changes.compared = true;
    changes.summary = DiffSummary(diff);
    changes.unit = diff.unit;
    // Each badge lands in exactly one of added, removed or changed. Independently, it may also
    // land in gained and in lost.
    for (const BadgeDiff &badge : diff.badges) {
        if (badge.change == BADGE_ADDED) {
            changes.added.push_back(badge.badge);
        } else if (badge.change == BADGE_REMOVED) {
            changes.removed.push_back(badge.badge);
        } else {
            changes.changed.push_back({badge.badge, FieldNames(badge)});
        }
        if (!badge.accessGained.items.empty()) {
            changes.gained.push_back({badge.badge, badge.accessGained});
        }
        if (!badge.accessLost.items.empty()) {
            changes.lost.push_back({badge.badge, badge.accessLost});
        }
    }
    return changes;
}

std::vector<std::string> GeneratorNotices(std::string_view output) {
    std::vector<std::string> notices;
    size_t start = 0;
    // Splits on either CR or LF, so "a\r\nb" yields "a", "", "b". The empty line matches neither
    // pattern, and a final line without a break is still scanned.
    while (start < output.size()) {
        size_t end = output.find_first_of("\r\n", start);
        end = end == std::string_view::npos ? output.size() : end;
        std::string_view line = output.substr(start, end - start);
        if (line.find(kLeftOut) != std::string_view::npos || line.ends_with(kReplaced)) {
            notices.emplace_back(line);
        }
        start = end + 1;
    }
    return notices;
}

std::vector<std::string> RefusedBadges(const std::vector<std::string> &outputs) {
    constexpr std::string_view kBadge = "Ausweis ";
    constexpr std::string_view kWithoutNumber = "ohne Nummer";
    std::vector<std::string> badges;
    std::set<std::string> seen;
    for (const std::string &output : outputs) {
        for (const std::string &line : GeneratorNotices(output)) {
            // The badge number runs from after kBadge up to kLeftOut. For "Ausweis 123 nicht in
            // Datei gestellt: ..." that gives "123".
            const size_t end = line.find(kLeftOut);
            // An access row left out names its badge before a colon.
            if (!line.starts_with(kBadge) || end == std::string::npos ||
                line.find(':') < end) {
                continue;
            }
            std::string badge = line.substr(kBadge.size(), end - kBadge.size());
            // A badge without a number is reported as an empty string.
            if (badge == kWithoutNumber) {
                badge.clear();
            }
            // The seen set spans all outputs, so a badge refused by several jobs is listed once,
            // at its first appearance.
            if (seen.insert(badge).second) {
                badges.push_back(badge);
            }
        }
    }
    return badges;
}

NightAccess CountNightAccess(const std::vector<BatchJob> &jobs,
                             const std::vector<JobChanges> &changes) {
    NightAccess night;
    std::set<std::string> gainedBadges;
    std::set<std::string> lostBadges;
    std::set<std::string> gainedTerminals;
    std::set<std::string> lostTerminals;
    // Jobs and changes are paired by index, and only as far as the shorter vector reaches.
    for (size_t i = 0; i < jobs.size() && i < changes.size(); ++i) {
        const JobChanges &job = changes[i];
        if (!job.compared) {
            continue;
        }
        // Counted before the unit check, so a created file without access fields still counts as
        // created.
        night.filesCreated += job.itemised ? 0 : 1;
        if (job.unit == ACCESS_NONE) {
            continue;
        }
        // Set for any compared file that carries access, even when no badge's passage changed.
        night.counted = true;
        // Only a badge that can now pass, or can no longer pass, somewhere
        // counts; the badges of a file created anew are not listed.
        for (const BadgeAccess &badge : job.gained) {
            // The sets dedupe across jobs, so a badge gaining passage on three terminals counts
            // once among badges and adds three terminals.
            if (ChangesPassage(badge.change)) {
                gainedBadges.insert(badge.badge);
                gainedTerminals.insert(jobs[i].terminal);
            }
        }
        for (const BadgeAccess &badge : job.lost) {
            if (ChangesPassage(badge.change)) {
                lostBadges.insert(badge.badge);
                lostTerminals.insert(jobs[i].terminal);
            }
        }
    }
    night.badgesGained = gainedBadges.size();
    night.terminalsGained = gainedTerminals.size();
    night.badgesLost = lostBadges.size();
    night.terminalsLost = lostTerminals.size();
    return night;
}

std::string NightAccessLine(const NightAccess &access) {
    return "access: " + Plural(access.badgesGained, "badge", "badges") + " gained access on " +
           Plural(access.terminalsGained, "terminal", "terminals") + ", " +
           Plural(access.badgesLost, "badge", "badges") + " lost access on " +
           Plural(access.terminalsLost, "terminal", "terminals") +
           (access.filesCreated == 0
                ? std::string()
                : "; " + Plural(access.filesCreated, "file", "files") +
                      " created anew, their badges not listed");
}
