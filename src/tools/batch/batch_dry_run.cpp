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

} // namespace

DryRunResult DryRunJobFile(const BatchJob &job, const ReplaceGuard &guard, bool guarded,
                           bool utf8, JobFile *file) {
    DryRunResult result;
    result.check = CheckJobFile(job, guard, guarded, *file);
    const FileType *type = TypeFromArgument(job.function);
    std::string oldContent;
    std::string newContent;
    if (type == nullptr) {
        result.differences = "no comparison: unknown file type " + job.function + "\n";
    } else if (!ReadWholeFile(file->temp.c_str(), &newContent)) {
        result.differences = "no comparison: cannot read " + Quoted(file->temp) + ": " +
                             std::strerror(errno) + "\n";
    } else if (result.check.oldFile.bytes >= 0 && !ReadWholeFile(file->target.c_str(), &oldContent)) {
        result.differences = "no comparison: cannot read " + Quoted(file->target) + ": " +
                             std::strerror(errno) + "\n";
    } else {
        if (WholeFileProblem(*type, oldContent).empty() &&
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
        result.differences = Printed(outText, outLength) + Printed(errText, errLength);
    }
    DiscardJobFile(file);
    return result;
}
