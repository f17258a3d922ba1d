#include "tools/batch/batch_jobs.h"

#include "common/text.h"
#include "run/writer_dispatch.h"
#include "shared/windows1252.h"
#include "tools/batch/batch_files.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>

namespace {

constexpr size_t kJobFieldCount = 4;

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// Reads the quoted field that starts at line[*pos] (the opening quote) into
// field. Returns an empty text or the reason it is malformed.
std::string ReadQuotedField(std::string_view line, size_t *pos, std::string *field) {
    size_t i = *pos + 1;
    while (true) {
        if (i >= line.size()) {
            return "a quoted field is not closed";
        }
        if (line[i] != '"') {
            field->push_back(line[i++]);
            continue;
        }
        if (i + 1 < line.size() && line[i + 1] == '"') {
            field->push_back('"');
            i += 2;
            continue;
        }
        ++i;
        break;
    }
    if (i < line.size() && !IsBlank(line[i])) {
        return "text right after a closing quote (separate the fields by blanks)";
    }
    *pos = i;
    return "";
}

std::string ReadPlainField(std::string_view line, size_t *pos, std::string *field) {
    size_t i = *pos;
    while (i < line.size() && !IsBlank(line[i])) {
        if (line[i] == '"') {
            return "a double quote inside a field (quote the whole field)";
        }
        field->push_back(line[i++]);
    }
    *pos = i;
    return "";
}

bool IsSkipped(std::string_view line) {
    size_t first = line.find_first_not_of(" \t");
    return first == std::string_view::npos || line[first] == '#';
}

} // namespace

std::string SplitJobLine(std::string_view line, std::vector<std::string> *fields) {
    fields->clear();
    // A command line cannot carry a NUL byte, so the field would be cut.
    if (line.find('\0') != std::string_view::npos) {
        return "a NUL byte";
    }
    size_t pos = 0;
    while (true) {
        while (pos < line.size() && IsBlank(line[pos])) {
            ++pos;
        }
        if (pos >= line.size()) {
            return "";
        }
        fields->emplace_back();
        std::string reason = line[pos] == '"' ? ReadQuotedField(line, &pos, &fields->back())
                                              : ReadPlainField(line, &pos, &fields->back());
        if (!reason.empty()) {
            return reason;
        }
    }
}

namespace {

constexpr size_t Digits(unsigned long number) {
    size_t digits = 1;
    for (; number >= 10; number /= 10) {
        ++digits;
    }
    return digits;
}

// The temporary file's suffix at its longest, ".tmp.<pid>.<job number>", as
// kJobPathCapacity counts it.
constexpr unsigned long kLargestProcessId = 4194304; // PID_MAX_LIMIT on 64-bit Linux
static_assert(kJobPathCapacity + (sizeof ".tmp." - 1) + Digits(kLargestProcessId) + 1 +
                      Digits(kJobFileMaxLines) ==
                  kPreluxaPathCapacity,
              "a job's path and its temporary file's suffix fit what preluxa takes");

constexpr char kDnlFunctionList[] = "MGDNL17P, MGDNL18P, MGDNL31P, MGDNL60P, IDSTAMM";
constexpr char kUtf8ByteOrderMark[] = "\xEF\xBB\xBF";

// Calls handle(line number, line) for every line of text, without its line
// feed and a carriage return before it.
template <typename Handle> void ForEachLine(std::string_view text, Handle handle) {
    int lineNumber = 0;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        ++lineNumber;
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        handle(lineNumber, line);
    }
}

// Splits a line that is not skipped into its four fields. Returns an empty
// text or the reason it is malformed.
std::string ReadJobFields(std::string_view line, std::vector<std::string> *fields) {
    std::string reason = SplitJobLine(line, fields);
    if (reason.empty() && fields->size() != kJobFieldCount) {
        reason = std::to_string(fields->size()) + (fields->size() == 1 ? " field" : " fields") +
                 ", expected 4: FUNCTION TERMINAL PATH MODE";
    }
    if (reason.empty() && (*fields)[2].empty()) {
        reason = "the path is empty";
    }
    return reason;
}

// Upper-case hexadecimal digits of value, at least `digits` of them.
std::string Hex(unsigned value, size_t digits) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string text;
    for (; value != 0 || text.size() < digits; value >>= 4) {
        text.insert(text.begin(), kDigits[value & 0xF]);
    }
    return text;
}

std::string ByteName(char byte) {
    return "byte 0x" + Hex(static_cast<unsigned char>(byte), 2);
}

enum class Encoding {
    kUtf8,        // well-formed UTF-8 throughout (plain ASCII included)
    kWindows1252, // bytes that are no UTF-8, and no UTF-8 sequence of two bytes or more
    kMixed,       // both: neither encoding fits the whole file
};

struct EncodingScan {
    Encoding encoding;
    bool byteOrderMark; // the file started with one (dropped from the text)
    int firstUtf8Line;  // first line with a UTF-8 sequence of two bytes or more; 0 for none
};

EncodingScan ScanEncoding(std::string_view text, bool byteOrderMark) {
    EncodingScan scan{Encoding::kUtf8, byteOrderMark, byteOrderMark ? 1 : 0};
    bool invalid = false;
    int lineNumber = 1;
    for (size_t at = 0; at < text.size();) {
        char32_t code;
        size_t length = Utf8SequenceAt(text, at, &code);
        if (length == 0) {
            invalid = true;
            ++at;
            continue;
        }
        if (length > 1 && scan.firstUtf8Line == 0) {
            scan.firstUtf8Line = lineNumber;
        }
        if (code == '\n') {
            ++lineNumber;
        }
        at += length;
    }
    if (invalid) {
        scan.encoding = scan.firstUtf8Line != 0 ? Encoding::kMixed : Encoding::kWindows1252;
    }
    return scan;
}

// The reason the bytes of a line (comments included) do not fit the file's
// encoding, or an empty text.
std::string EncodingProblem(std::string_view line, const EncodingScan &scan) {
    // A command line cannot carry a NUL byte, so the field would be cut.
    if (line.find('\0') != std::string_view::npos) {
        return "a NUL byte";
    }
    if (scan.encoding == Encoding::kMixed) {
        for (size_t at = 0; at < line.size();) {
            char32_t code;
            size_t length = Utf8SequenceAt(line, at, &code);
            if (length == 0) {
                return "neither UTF-8 nor Windows-1252: " + ByteName(line[at]) +
                       " is no UTF-8, but " +
                       (scan.byteOrderMark
                            ? std::string("the file starts with a UTF-8 byte-order mark")
                            : "line " + std::to_string(scan.firstUtf8Line) + " holds UTF-8 text");
            }
            at += length;
        }
    }
    if (scan.encoding == Encoding::kWindows1252) {
        for (char byte : line) {
            if (!IsAssignedInWindows1252(static_cast<unsigned char>(byte))) {
                return ByteName(byte) +
                       " is unassigned in Windows-1252 (a file that is not UTF-8 is read as "
                       "Windows-1252)";
            }
        }
    }
    return "";
}

// The terminal name in Windows-1252, from the job file's encoding. Returns an
// empty text or the reason it cannot be converted.
std::string TerminalInWindows1252(const std::string &written, Encoding encoding,
                                  std::string *terminal) {
    if (encoding == Encoding::kWindows1252) {
        *terminal = written;
        return "";
    }
    if (Utf8ToWindows1252(written, terminal)) {
        return "";
    }
    // The conversion stopped at this character.
    size_t at = Windows1252ToUtf8(*terminal).size();
    char32_t code = 0;
    size_t length = std::max<size_t>(Utf8SequenceAt(written, at, &code), 1);
    std::string codePoint = "U+" + Hex(static_cast<unsigned>(code), 4);
    // A C1 control would be invisible, or act on the terminal.
    // Built piece by piece: "'" + std::string makes GCC 12 warn falsely
    // (-Wrestrict) at -O2 and above.
    std::string shown;
    if (code < 0xA0) {
        shown = codePoint;
    } else {
        shown = "'";
        shown.append(written, at, length);
        shown.append("' (").append(codePoint).append(")");
    }
    return shown + " cannot be written in Windows-1252";
}

// Checks the fields of one job and fills job. Returns an empty text or the
// reason the job cannot run.
std::string CheckJob(const std::vector<std::string> &fields, Encoding encoding, BatchJob *job) {
    job->function = fields[0];
    UpperCaseInPlace(job->function.data());
    if (!IsDnlFunction(job->function.c_str())) {
        return "unknown function '" + fields[0] + "'; preluxa knows " + kDnlFunctionList;
    }
    std::string reason = TerminalInWindows1252(fields[1], encoding, &job->terminal);
    if (!reason.empty()) {
        return reason;
    }
    if (job->terminal.empty()) {
        return "the terminal name is empty";
    }
    if (job->terminal.size() > kJobTerminalCapacity) {
        return "the terminal name has " + std::to_string(job->terminal.size()) +
               " characters, preluxa accepts at most " + std::to_string(kJobTerminalCapacity);
    }
    job->path = fields[2];
    if (job->path.size() > kJobPathCapacity) {
        return "the path has " + std::to_string(job->path.size()) + " characters, at most " +
               std::to_string(kJobPathCapacity) +
               " leave room for the temporary file's suffix .tmp.<pid>.<job> (preluxa accepts " +
               std::to_string(kPreluxaPathCapacity) + ")";
    }
    job->mode = fields[3];
    if (job->mode != "0" && job->mode != "1") {
        return "mode '" + fields[3] + "' is neither 0 (append) nor 1 (create)";
    }
    return "";
}

// One spelling per download file, without resolving links or "..": "./a",
// "a" and ".//a" are one file.
std::string SameFileKey(const std::string &path) {
    std::string key = path.front() == '/' ? "/" : "";
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = std::min(path.find('/', start), path.size());
        std::string_view part = std::string_view(path).substr(start, end - start);
        if (!part.empty() && part != ".") {
            if (!key.empty() && key.back() != '/') {
                key += '/';
            }
            key += part;
        }
        start = end + 1;
    }
    return key.empty() ? "." : key;
}

// The first job for a download file.
struct FirstJob {
    int line;
    std::string path; // as written there
};

// Reads the job file into text. Returns an empty text or the reason.
std::string ReadJobFile(const std::string &path, std::string *text) {
    // Looked at before opening: opening a device may act on it, and reading
    // a FIFO or /dev/zero would wait or never end.
    struct stat info;
    if (stat(path.c_str(), &info) != 0) {
        return "cannot read " + Quoted(path) + ": " + std::strerror(errno);
    }
    if (!S_ISREG(info.st_mode)) {
        return Quoted(path) + " is not a regular file";
    }
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        return "cannot read " + Quoted(path) + ": " + std::strerror(errno);
    }
    const std::string tooLarge = Quoted(path) + " is larger than 10 MB";
    std::string reason;
    // Again for what was opened: the name may have been replaced meanwhile.
    if (fstat(fd, &info) != 0) {
        reason = "cannot read " + Quoted(path) + ": " + std::strerror(errno);
    } else if (!S_ISREG(info.st_mode)) {
        reason = Quoted(path) + " is not a regular file";
    } else if (static_cast<unsigned long long>(info.st_size) > kJobFileMaxBytes) {
        reason = tooLarge;
    }
    // One byte beyond the limit shows a file that grew since fstat.
    char buffer[65536];
    while (reason.empty() && text->size() <= kJobFileMaxBytes) {
        size_t wanted = std::min(sizeof buffer, kJobFileMaxBytes + 1 - text->size());
        ssize_t count = read(fd, buffer, wanted);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0) {
            reason = "cannot read " + Quoted(path) + ": " + std::strerror(errno);
        } else if (count == 0) {
            break;
        } else {
            text->append(buffer, static_cast<size_t>(count));
        }
    }
    if (reason.empty() && text->size() > kJobFileMaxBytes) {
        reason = tooLarge;
    }
    close(fd);
    return reason;
}

// Checks the text of the job file named path. Returns true when every job
// can run; see LoadJobFile.
bool CheckJobText(const std::string &path, std::string_view text, std::vector<BatchJob> *jobs,
                  std::vector<JobFileError> *errors) {
    size_t lines = static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
    if (!text.empty() && text.back() != '\n') {
        ++lines;
    }
    if (lines > kJobFileMaxLines) {
        errors->push_back(
            {0, Quoted(path) + " has more than " + std::to_string(kJobFileMaxLines) + " lines"});
        return false;
    }
    // Its NUL bytes would be refused on every line.
    if (text.starts_with("\xFF\xFE") || text.starts_with("\xFE\xFF")) {
        errors->push_back({0, Quoted(path) + " is UTF-16 text; save it as UTF-8 or Windows-1252"});
        return false;
    }
    bool byteOrderMark = text.starts_with(kUtf8ByteOrderMark);
    if (byteOrderMark) {
        text.remove_prefix(sizeof kUtf8ByteOrderMark - 1);
    }
    const EncodingScan scan = ScanEncoding(text, byteOrderMark);
    std::unordered_map<std::string, FirstJob> firstJobOfFile;
    std::vector<std::string> fields;
    ForEachLine(text, [&](int lineNumber, std::string_view line) {
        std::string reason = EncodingProblem(line, scan);
        if (reason.empty() && IsSkipped(line)) {
            return;
        }
        if (reason.empty()) {
            reason = ReadJobFields(line, &fields);
        }
        if (!reason.empty()) {
            errors->push_back({lineNumber, reason});
            return;
        }
        BatchJob job{lineNumber, "", "", "", ""};
        reason = CheckJob(fields, scan.encoding, &job);
        // Every job after the first for a file builds on what the jobs
        // before it wrote; a create job there would throw that away.
        auto [first, isFirst] =
            firstJobOfFile.try_emplace(SameFileKey(fields[2]), FirstJob{lineNumber, fields[2]});
        if (reason.empty() && !isFirst && job.mode == "1") {
            reason =
                "mode 1 creates " + Quoted(fields[2]) + " anew, throwing away what line " +
                std::to_string(first->second.line) +
                (first->second.path == fields[2] ? "" : " (" + Quoted(first->second.path) + ")") +
                " writes to it; only the first job for a file may create it";
        }
        if (!reason.empty()) {
            errors->push_back({lineNumber, reason});
            return;
        }
        jobs->push_back(std::move(job));
    });
    return errors->empty();
}

} // namespace

bool ParseJobText(std::string_view text, std::vector<BatchJob> *jobs,
                  std::vector<JobFileError> *errors) {
    jobs->clear();
    errors->clear();
    std::vector<std::string> fields;
    ForEachLine(text, [&](int lineNumber, std::string_view line) {
        if (IsSkipped(line)) {
            return;
        }
        std::string reason = ReadJobFields(line, &fields);
        if (!reason.empty()) {
            errors->push_back({lineNumber, reason});
            return;
        }
        jobs->push_back({lineNumber, fields[0], fields[1], fields[2], fields[3]});
    });
    return errors->empty();
}

bool LoadJobFile(const std::string &path, std::vector<BatchJob> *jobs,
                 std::vector<JobFileError> *errors) {
    jobs->clear();
    errors->clear();
    std::string text;
    std::string reason = ReadJobFile(path, &text);
    if (!reason.empty()) {
        errors->push_back({0, reason});
        return false;
    }
    if (!CheckJobText(path, text, jobs, errors)) {
        jobs->clear();
        return false;
    }
    return true;
}
