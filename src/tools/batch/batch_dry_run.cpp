#include "tools/batch/batch_dry_run.h"

#include "tools/view/view.h"
#include "tools/view/view_diff.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// What the printer wrote to a memory stream.
std::string Printed(char *text, size_t length) {
    std::string printed(text != nullptr ? text : "", text != nullptr ? length : 0);
    std::free(text);
    return printed;
}

// What the job would do with its target, as the dry run's note says it.
std::string DryRunNote(const BatchJob &job, const DryRunResult &result) {
    if (!result.check.reason.empty()) {
        return "dry run: " + result.check.reason;
    }
    if (result.check.oldFile.bytes < 0) {
        return "dry run: " + Quoted(job.path) + " would be created; not written";
    }
    if (!result.changed) {
        return "dry run: " + Quoted(job.path) + " is up to date; left as it was";
    }
    return "dry run: " + Quoted(job.path) + " would be replaced; left as it was";
}

// The summary of a file the job would create: there is nothing to compare
// it with, so only its badges are counted, e.g. "MGDNL31P: new file: 2 badges".
std::string NewFileSummary(const FileType &type, const std::string &content) {
    const size_t badges = CountNewBadges(type, content).newBadges;
    return std::string(type.name) + ": new file: " + std::to_string(badges) +
           (badges == 1 ? " badge" : " badges");
}

} // namespace

DryRunResult DryRunJobFile(const BatchJob &job, const ReplaceGuard &guard, bool guarded,
                           bool utf8, JobFile *file) {
    DryRunResult result;
    result.check = CheckJobFile(job, guard, guarded, *file);
    const bool targetExists = result.check.oldFile.bytes >= 0;
    const FileType *type = TypeFromArgument(job.function);
    std::string oldContent;
    std::string newContent;
    bool newRead = ReadWholeFile(file->temp.c_str(), &newContent);
    int newError = errno;
    bool oldRead = !targetExists || ReadWholeFile(file->target.c_str(), &oldContent);
    int oldError = errno;
    // A file that cannot be read back is not known to be up to date.
    result.changed = !targetExists || !newRead || !oldRead || oldContent != newContent;
    if (type == nullptr) {
        result.differences = "no comparison: unknown file type " + job.function + "\n";
    } else if (!newRead) {
        result.differences = "no comparison: cannot read " + Quoted(file->temp) + ": " +
                             std::strerror(newError) + "\n";
    } else if (!oldRead) {
        result.differences = "no comparison: cannot read " + Quoted(file->target) + ": " +
                             std::strerror(oldError) + "\n";
    } else {
        if (!targetExists && WholeFileProblem(*type, newContent).empty()) {
            result.summary = NewFileSummary(*type, newContent);
        } else if (WholeFileProblem(*type, oldContent).empty() &&
                   WholeFileProblem(*type, newContent).empty()) {
            result.summary = DiffSummary(CompareDownloads(*type, oldContent, newContent));
        }
        DiffOptions options;
        options.encoding = utf8 ? ENCODING_UTF8 : ENCODING_WINDOWS_1252;
        options.program = "preluxa-batch";
        char *outText = nullptr;
        size_t outLength = 0;
        char *errText = nullptr;
        size_t errLength = 0;
        std::FILE *out = open_memstream(&outText, &outLength);
        std::FILE *err = open_memstream(&errText, &errLength);
        if (out != nullptr && err != nullptr) {
            PrintContentDiff(file->target, oldContent, file->target + " (new)", newContent, *type,
                             options, out, err);
        }
        if (out != nullptr) {
            std::fclose(out);
        }
        if (err != nullptr) {
            std::fclose(err);
        }
        std::string table = Printed(outText, outLength);
        // The table's first line is the comparison's summary; for a file not
        // there yet it says that the file is new instead of "old 0 badges".
        const std::string compared = type->name + ": old ";
        if (!targetExists && !result.summary.empty() && table.starts_with(compared)) {
            table.replace(0, table.find('\n'), result.summary);
        }
        result.differences = table + Printed(errText, errLength);
    }
    result.note = DryRunNote(job, result);
    DiscardJobFile(file);
    return result;
}
