/*
 * Runs the generator's own badge walk, access lookups and writers for one badge number and
 * captures their console text. SelectBadge and BuildBadgeFile set the global walk badge filter
 * before running and clear it afterwards, so later walks are not limited to the badge. SelectBadge
 * gathers the rows through CollectRow and works out the refused rows from the walk's totals line.
 * LoadBadgeProfile reads the lookup results from the global BadgeAccess right after its first
 * capture. BuildBadgeFile points the global DownloadFile at a temporary file for the writer and
 * reads the bytes back.
 */
#include "tools/explain/explain_walk.h"

#include "common/run_state.h"
#include "lookup/access.h"
#include "run/writer_dispatch.h"
#include "shared/layouts.h"
#include "tools/explain/explain_console.h"
#include "writers/badge_walk.h"
#include "writers/reader_fields.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr char kTotalsLine[] = "Ausweise gesamt: ";

// Takes the totals line out of the console text and returns the number of
// rows it counts as read, -1 when there is none.
int TakeTotals(std::string *console) {
    int read = -1;
    std::string kept;
    for (const std::string &line : ConsoleLines(*console)) {
        int written = 0;
        if (line.starts_with(kTotalsLine) &&
            std::sscanf(line.c_str(), "Ausweise gesamt: %d davon in Datei gestellt: %d", &read,
                        &written) == 2) {
            // A matching totals line is left out of the kept text, while `read` keeps its first
            // number.
            continue;
        }
        kept += line;
        kept += '\n';
    }
    *console = kept;
    return read;
}

BadgeOutcome CollectRow(BadgeRecord *badge, const TerminalRecord *, void *context) {
    static_cast<BadgeSelection *>(context)->rows.push_back(*badge);
    // The row is copied because the walk reuses the record; BADGE_SKIPPED hands it to no writer.
    return BADGE_SKIPPED;
}

// The readers LoadAccessProfile marks up to `highest`.
std::vector<int> MarkedReaders(const TerminalRecord *terminal, BadgeRecord *badge, int highest) {
    // Clearing first keeps marks from an earlier call from counting for this one.
    ClearReaderSlots(badge, kReaderSlots);
    LoadAccessProfile(badge, terminal->TrmNam, highest, 1);
    std::vector<int> readers;
    for (int n = 1; n <= kReaderSlots; ++n) {
        if (ReaderMarked(badge, n)) {
            readers.push_back(n);
        }
    }
    return readers;
}

} // namespace

bool SelectBadge(const TerminalRecord *terminal, const std::string &number,
                 BadgeSelection *selection) {
    *selection = BadgeSelection{};
    if (!SetWalkBadgeFilter(number.c_str())) {
        return false;
    }
    int status = 0;
    bool captured = CaptureConsole([&] { status = WalkBadges(terminal, CollectRow, selection); },
                                   &selection->console);
    // Cleared even when the capture failed, so that the filter does not outlive this call.
    SetWalkBadgeFilter(nullptr);
    int read = TakeTotals(&selection->console);
    selection->handledRows = static_cast<int>(selection->rows.size());
    // For example, totals reading 3 with 1 handed row gives 2 refused rows; without a totals line,
    // read is -1 and the result is 0.
    selection->refusedRows = read > selection->handledRows ? read - selection->handledRows : 0;
    return captured && WalkSucceeded(status) != 0;
}

void LoadBadgeProfile(const TerminalRecord *terminal, BadgeRecord *badge, BadgeProfile *profile) {
    *profile = BadgeProfile{};
    CaptureConsole(
        [&] {
            profile->time = HasTimeAuthorisation(badge, terminal->TrmNam) != 0;
            // The items as the MGDNL31P and IDSTAMM writers load them; their
            // refusal lines once.
            LoadAccessProfile(badge, terminal->TrmNam, 32, 0);
        },
        &profile->console);
    for (int i = 0; i < BadgeAccess.count; ++i) {
        profile->items.push_back(BadgeAccess.items[i]);
    }
    profile->refused = BadgeAccess.refused;
    // The same lookup again for the reader marks of each file; its refusal
    // lines were taken above.
    std::string again;
    CaptureConsole(
        [&] {
            // The lookups run again here, and their repeated refusal lines land in `again` and are
            // dropped.
            profile->readers17 = MarkedReaders(terminal, badge, Mgdnl17p::kReaderFields);
            profile->readers60 = MarkedReaders(terminal, badge, Mgdnl60p::kReaderFields);
        },
        &again);
}

bool BuildBadgeFile(const char *function, TerminalRecord *terminal, const std::string &number,
                    BadgeFile *file) {
    *file = BadgeFile{};
    std::FILE *download = std::tmpfile();
    if (download == nullptr || !SetWalkBadgeFilter(number.c_str())) {
        if (download != nullptr) {
            std::fclose(download);
        }
        return false;
    }
    DownloadFile = download;
    VerboseMode = 0;
    bool captured =
        CaptureConsole([&] { file->result = CallWriter(function, "", terminal); }, &file->console);
    SetWalkBadgeFilter(nullptr);
    // DownloadFile is reset before the file is closed below.
    DownloadFile = nullptr;
    // The totals count is not needed here, only the cleaned console text.
    TakeTotals(&file->console);
    std::fflush(download);
    // The written bytes are flushed and read back from the start.
    std::rewind(download);
    char buffer[4096];
    size_t count;
    while ((count = std::fread(buffer, 1, sizeof buffer, download)) > 0) {
        file->bytes.append(buffer, count);
    }
    std::fclose(download);
    // The writer's own success is kept in file->result; this only reports whether the capture
    // worked.
    return captured;
}
