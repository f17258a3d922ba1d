/*
 * Formats what the batch tool prints about each finished job and the night's total, and provides
 * helpers that the run report reuses. PrintJobSummary builds one summary line from the job's
 * fields and its outcome, taking the read and written counts from the last matching totals line in
 * the console output. It then adds engine notes and a dry run's differences, and for a job that
 * did not succeed, its last console lines and note. Text becomes UTF-8 only when the caller asks:
 * job-file texts go through JobTextAsUtf8, which keeps text that is already well-formed UTF-8,
 * while console lines are always read as Windows-1252.
 */
#include "tools/batch/batch_report.h"

#include "shared/windows1252.h"

#include <charconv>

namespace {

constexpr std::string_view kTotalsRead = "Ausweise gesamt: ";
constexpr std::string_view kTotalsWritten = " davon in Datei gestellt: ";

// Reads a decimal count at the start of text into *value and drops it from
// text. Returns false when there are no digits or the count does not fit.
bool TakeCount(std::string_view *text, long *value) {
    // The digit check comes first because from_chars accepts a leading minus for a signed type;
    // with it, a count such as -3 is refused instead of read as negative.
    if (text->empty() || (*text)[0] < '0' || (*text)[0] > '9') {
        return false;
    }
    auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), *value);
    // A count too large for long gives result_out_of_range and is refused.
    if (error != std::errc()) {
        return false;
    }
    text->remove_prefix(static_cast<size_t>(end - text->data()));
    return true;
}

// The whole line must match: prefix, first count, separator, second count and nothing after, so
// trailing blanks or a carriage return mean it is no totals line. When a later part fails, the
// first count may already have been written.
bool ParseTotals(std::string_view line, long *badgesRead, long *badgesWritten) {
    if (!line.starts_with(kTotalsRead)) {
        return false;
    }
    line.remove_prefix(kTotalsRead.size());
    if (!TakeCount(&line, badgesRead) || !line.starts_with(kTotalsWritten)) {
        return false;
    }
    line.remove_prefix(kTotalsWritten.size());
    return TakeCount(&line, badgesWritten) && line.empty();
}

// A field as it would be written in the job file: quoted when it is empty or
// holds blanks, tabs or quotes, so the summary shows where a field ends.
std::string ShowField(const std::string &text, bool utf8) {
    const std::string field = utf8 ? JobTextAsUtf8(text) : text;
    // Example: ab stays ab, a b becomes "a b", a"b becomes "a""b" with the inner quote doubled,
    // and an empty field becomes a pair of quotes.
    if (!field.empty() && field.find_first_of(" \t\"") == std::string::npos) {
        return field;
    }
    std::string shown = "\"";
    for (char c : field) {
        shown += c;
        if (c == '"') {
            shown += '"';
        }
    }
    return shown + "\"";
}

std::string ShowCount(bool found, long count) {
    return found ? std::to_string(count) : "-";
}

std::string ShowEnd(const JobOutcome &outcome) {
    // A signal takes precedence over the exit status; an exit status of -1, meaning preluxa did
    // not exit, shows as exit -.
    if (outcome.signal != 0) {
        return "signal " + std::to_string(outcome.signal);
    }
    return outcome.exitStatus < 0 ? "exit -" : "exit " + std::to_string(outcome.exitStatus);
}

// JOB_SKIPPED and any value outside the listed cases fall through to SKIPPED.
const char *ResultWord(JobResult result) {
    switch (result) {
    case JOB_OK:
        return "ok";
    case JOB_FAILED:
        return "FAILED";
    case JOB_SKIPPED:
        break;
    }
    return "SKIPPED";
}

// The length of the UTF-8 sequence starting at text[i], 0 when none does.
size_t Utf8SequenceLength(std::string_view text, size_t i) {
    auto byte = [&](size_t at) { return static_cast<unsigned char>(text[at]); };
    unsigned char lead = byte(i);
    if (lead < 0x80) {
        return 1;
    }
    // Leads C0, C1 and F5 to FF, and continuation bytes 80 to BF in lead position, give length 0.
    size_t length = lead >= 0xC2 && lead <= 0xDF   ? 2
                    : lead >= 0xE0 && lead <= 0xEF ? 3
                    : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                   : 0;
    // A sequence cut off by the end of text is not well-formed.
    if (length == 0 || i + length > text.size()) {
        return 0;
    }
    // The second byte's range excludes overlong forms, surrogates and code
    // points past U+10FFFF.
    unsigned char low = lead == 0xE0 ? 0xA0 : lead == 0xF0 ? 0x90 : 0x80;
    unsigned char high = lead == 0xED ? 0x9F : lead == 0xF4 ? 0x8F : 0xBF;
    // Example: E0 A0 80 passes because low is 0xA0 for E0, the overlong E0 80 80 fails, and ED A0
    // 80 fails because high is 0x9F for ED.
    if (byte(i + 1) < low || byte(i + 1) > high) {
        return 0;
    }
    // Bytes after the second need only be continuation bytes, 80 to BF.
    for (size_t k = 2; k < length; ++k) {
        if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) {
            return 0;
        }
    }
    return length;
}

} // namespace

const JobChanges *AppliedChanges(const JobOutcome &outcome) {
    // The pointer refers into outcome and is valid only as long as that outcome is.
    return outcome.target == TARGET_KEPT ? nullptr : &outcome.changes;
}

std::vector<JobChanges> NightChanges(const std::vector<JobOutcome> &outcomes) {
    std::vector<JobChanges> changes;
    for (const JobOutcome &outcome : outcomes) {
        const JobChanges *applied = AppliedChanges(outcome);
        // One entry per outcome, so entry i stays lined up with job i.
        changes.push_back(applied != nullptr ? *applied : JobChanges{});
    }
    return changes;
}

bool IsUtf8(std::string_view text) {
    // Empty text counts as UTF-8; stepping by whole sequences means a stray continuation byte is
    // met as a lead and rejected.
    for (size_t i = 0; i < text.size();) {
        size_t length = Utf8SequenceLength(text, i);
        if (length == 0) {
            return false;
        }
        i += length;
    }
    return true;
}

std::string JobTextAsUtf8(const std::string &text) {
    // ASCII text comes back unchanged either way; a Windows-1252 text whose bytes happen to form
    // valid UTF-8 is kept as UTF-8.
    return IsUtf8(text) ? text : Windows1252ToUtf8(text);
}

bool ParseTotalsLine(std::string_view output, long *badgesRead, long *badgesWritten) {
    size_t end = output.size();
    while (end > 0) {
        // Lines are tried from the last one backwards. Example: for "a\nb\n" the empty piece after
        // the final newline is tried first, then b, then a.
        size_t start = output.rfind('\n', end - 1);
        start = start == std::string_view::npos ? 0 : start + 1;
        if (ParseTotals(output.substr(start, end - start), badgesRead, badgesWritten)) {
            return true;
        }
        // end becomes the index of the newline that ends the previous line, so that newline is
        // left out of it.
        end = start == 0 ? 0 : start - 1;
    }
    return false;
}

std::vector<std::string> LastConsoleLines(std::string_view output, size_t count) {
    std::vector<std::string> lines;
    size_t end = output.size();
    while (end > 0 && lines.size() < count) {
        // Either \r or \n ends a line, so \r\n yields an empty piece between the two, which the
        // blank test below drops.
        size_t start = output.find_last_of("\r\n", end - 1);
        start = start == std::string_view::npos ? 0 : start + 1;
        std::string_view line = output.substr(start, end - start);
        if (line.find_first_not_of(" \t") != std::string_view::npos) {
            // Lines are found newest first; inserting at the front keeps them oldest first.
            lines.insert(lines.begin(), std::string(line));
        }
        end = start == 0 ? 0 : start - 1;
    }
    return lines;
}

void PrintJobSummary(std::FILE *out, const BatchJob &job, int jobNumber, const JobOutcome &outcome,
                     bool utf8) {
    long badgesRead = 0;
    long badgesWritten = 0;
    bool found = ParseTotalsLine(outcome.output, &badgesRead, &badgesWritten);
    // %-7s pads the result word to seven columns so that the job numbers line up after ok, FAILED
    // and SKIPPED; the counts show - when no totals line was found.
    std::fprintf(out, "%-7s job %d (line %d) %s %s: read %s written %s %s %.1f s\n",
                 ResultWord(outcome.result), jobNumber, job.line,
                 ShowField(job.terminal, utf8).c_str(), ShowField(job.function, utf8).c_str(),
                 ShowCount(found, badgesRead).c_str(), ShowCount(found, badgesWritten).c_str(),
                 ShowEnd(outcome).c_str(), outcome.seconds);
    // What the installation run could not take from its keyed statements.
    for (const std::string &note : outcome.engineNotes) {
        std::fprintf(out, "    preluxa-batch: %s\n",
                     (utf8 ? JobTextAsUtf8(note) : note).c_str());
    }
    // A dry run: what the job would do, and how the new file differs.
    if (outcome.dryRun) {
        std::fprintf(out, "    preluxa-batch: %s\n",
                     (utf8 ? JobTextAsUtf8(outcome.note) : outcome.note).c_str());
        size_t start = 0;
        // Splits the differences on newlines: a trailing newline ends the loop without an empty
        // line, but an empty line in the middle is printed.
        while (start < outcome.differences.size()) {
            size_t end = outcome.differences.find('\n', start);
            end = end == std::string::npos ? outcome.differences.size() : end;
            std::fprintf(out, "    %s\n", outcome.differences.substr(start, end - start).c_str());
            start = end + 1;
        }
    }
    // A successful job stops here, after any engine notes and dry-run differences.
    if (outcome.result == JOB_OK) {
        return;
    }
    // After a clean exit preluxa's last lines are only its totals; the note
    // says what went wrong.
    bool showOutput = outcome.exitStatus != 0;
    std::vector<std::string> lines;
    // An exit status of -1 is nonzero too, so a job that did not exit also shows its last console
    // lines.
    if (showOutput) {
        lines = LastConsoleLines(outcome.output, kFailureLineCount);
        if (utf8) {
            for (std::string &line : lines) {
                // Console lines are always read as Windows-1252, unlike the job's fields, which
                // stay as they are when already UTF-8.
                line = Windows1252ToUtf8(line);
            }
        }
    }
    // A dry run's note stands above its differences already.
    if (!outcome.note.empty() && !outcome.dryRun) {
        lines.push_back("preluxa-batch: " + (utf8 ? JobTextAsUtf8(outcome.note) : outcome.note));
    }
    // A dry run printed its note above, so it gets no placeholder.
    if (lines.empty() && !outcome.dryRun) {
        lines.push_back("(no console output)");
    }
    for (const std::string &line : lines) {
        std::fprintf(out, "    %s\n", line.c_str());
    }
}

void PrintBatchTotal(std::FILE *out, int jobs, int ok, int failed, int skipped, double seconds) {
    std::fprintf(out, "total: jobs %d, ok %d, failed %d, skipped %d, %.1f s\n", jobs, ok, failed,
                 skipped, seconds);
}

std::vector<std::string> RefusedBadgesOf(const std::vector<JobOutcome> &outcomes) {
    std::vector<std::string> outputs;
    for (const JobOutcome &outcome : outcomes) {
        // One output per outcome in the same order, the empty output of a skipped job included.
        outputs.push_back(outcome.output);
    }
    return RefusedBadges(outputs);
}
