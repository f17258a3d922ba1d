#include "tools/batch/batch_check.h"

#include "common/records.h"
#include "common/text.h"
#include "db/db.h"
#include "lookup/statements.h"
#include "run/config.h"
#include "run/login_entries.h"
#include "run/run.h"
#include "run/tls_entries.h"
#include "shared/command_line.h"
#include "shared/windows1252.h"
#include "tools/batch/batch_check_files.h"
#include "tools/batch/batch_check_names.h"
#include "tools/batch/batch_check_texts.h"
#include "tools/batch/column_types.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr char kLinePrefix[] = "preluxa-batch: check: ";

// The schema every statement of the generator names, whatever the
// configuration's SCHEMA says.
constexpr char kGeneratorSchema[] = "Orvadat";

// Every table the generator's statements read (lookup/statements.h).
constexpr const char *kGeneratorTables[] = {
    "Orv301Asw", "Orv113Awv", "Orv1140Trm", "Orv115Tfz", "MGSST35P",  "Orv301Awb",
    "Orv401Zls", "O2002TSW",  "Orv113Sto",  "Orv119Msd", "Orv102Whl",
};
constexpr char kTerminalTable[] = "Orv1140Trm";
constexpr char kTerminalNamesStatement[] =
    "SELECT DISTINCT TrmNam FROM Orvadat.Orv1140Trm WHERE TrmNam IS NOT NULL ORDER BY TrmNam";
// Names suggested for an unknown terminal, at most.
constexpr size_t kMostSuggestions = 3;

// Longest terminal name the generator takes (its second parameter).
constexpr size_t kTerminalNameCapacity = sizeof TerminalRecord{}.TrmNam - 1;

std::string Counted(size_t count, const char *one, const char *many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

// The lines the check prints; counts the problems and warnings.
class Report {
  public:
    explicit Report(std::FILE *out) : out_(out) {}
    void Problem(const std::string &text) {
        Print(text);
        ++problems_;
    }
    void Warning(const std::string &text) {
        Print("warning: " + text);
        ++warnings_;
    }
    void Note(const std::string &text) {
        Print(text);
    }
    void Add(const std::vector<CheckFinding> &findings) {
        for (const CheckFinding &finding : findings) {
            switch (finding.kind) {
            case FINDING_PROBLEM:
                Problem(finding.text);
                break;
            case FINDING_WARNING:
                Warning(finding.text);
                break;
            case FINDING_NOTE:
                Note(finding.text);
                break;
            }
        }
    }
    // The last line: `allWell` when there is no problem, else the counts.
    // Returns the check's exit status.
    int Close(const std::string &allWell) {
        if (problems_ == 0) {
            Print(allWell);
        } else {
            Print(Counted(problems_, "problem", "problems") + ", " +
                  Counted(warnings_, "warning", "warnings") +
                  ": fix the problems before the night's run");
        }
        std::fflush(out_);
        return problems_ == 0 ? 0 : 1;
    }

  private:
    void Print(const std::string &text) {
        std::fprintf(out_, "%s%s\n", kLinePrefix, text.c_str());
    }
    std::FILE *out_;
    size_t problems_ = 0;
    size_t warnings_ = 0;
};

// Reads the login and the timeouts as the generator does, reporting every
// value it would refuse. Returns true when the generator would connect with
// them.
bool ReadInstallationLogin(LoginEntries *login, Report *report) {
    std::string fileProblem;
    std::vector<std::string> problems;
    if (!ReadLoginEntries(kConfigPath, login, &fileProblem, &problems)) {
        report->Problem(fileProblem);
        return false;
    }
    for (const std::string &problem : problems) {
        report->Problem(problem);
    }
    if (login->user[0] == '\0') {
        report->Problem("configuration file " + Quoted(kConfigPath) +
                        " has no LOGIN or an empty one: the generator does not connect without it");
        return false;
    }
    return problems.empty();
}

// The error number of a failed statement: DbExecute returns -1 when storing
// its result failed, the connection still knows the number.
int StatementError(int status) {
    return status > 0 ? status : static_cast<int>(mysql_errno(DbConnectionHandle()));
}

// Reports a failed statement as "what: server text (number)". Returns false
// when the connection is gone, which ends the check.
bool ReportFailure(int status, const std::string &what, Report *report) {
    int error = StatementError(status);
    std::string reason = std::string(DbErrorText()) + " (" + std::to_string(error) + ")";
    if (error >= 2000 && error <= 2999) {
        report->Problem("connection lost: " + reason);
        return false;
    }
    report->Problem(what + ": " + reason);
    return true;
}

// ", TLS=mode" for a connection made with a TLS entry, else nothing.
std::string TlsModeNote(DbTlsMode mode) {
    return mode == DB_TLS_UNSET ? "" : std::string(" with TLS=") + TlsModeName(mode);
}

// Whether the host is reached without crossing a network: the socket
// (localhost, or no host) or the loopback address.
bool IsLocalHost(const char *host) {
    return host[0] == '\0' || std::strcmp(host, "localhost") == 0 ||
           std::strcmp(host, "127.0.0.1") == 0 || std::strcmp(host, "::1") == 0;
}

// Says how the connection is encrypted, as the server sees it (the
// session's Ssl_version) with the library's cipher. A connection without a
// TLS entry is mentioned only when it crosses a network in clear text.
bool CheckEncryption(const LoginEntries &login, Report *report) {
    const char *cipher = DbTlsCipher();
    if (cipher == nullptr) {
        if (!IsLocalHost(login.host)) {
            report->Warning("the connection to " + Quoted(login.host) +
                            " is not encrypted: logins, badge numbers and PINs cross the "
                            "network in clear text (TLS=" + TlsModeName(login.tls.mode) +
                            "; see preluxa(5) for TLS)");
        } else if (login.tls.mode != DB_TLS_UNSET) {
            report->Note("connection not encrypted (TLS=" +
                         std::string(TlsModeName(login.tls.mode)) + ")");
        }
        return true;
    }
    DbCursor cursor = {};
    int status = RunStatement(&cursor, "SHOW SESSION STATUS LIKE 'Ssl_version'", {});
    if (status != 0) {
        return ReportFailure(status, "cannot read the session's Ssl_version", report);
    }
    MYSQL_ROW row = nullptr;
    std::string version;
    if (DbFetch(&cursor, &row) == 0 && row[1] != nullptr) {
        version = row[1];
    }
    DbFree(&cursor);
    if (version.empty()) {
        report->Problem("the client library reports the cipher " + std::string(cipher) +
                        ", but the server sees no TLS on the session (Ssl_version empty)");
        return true;
    }
    report->Note("connection encrypted: " + version + ", cipher " + cipher + " (TLS=" +
                 TlsModeName(login.tls.mode) + ")");
    return true;
}

// Table names must be compared without regard to case: the statements spell
// them in mixed case. 1 stores and compares them in lower case; 2 compares
// in lower case too and is kept by the server only on a case-insensitive
// file system. 0 compares them as written.
bool CheckTableNameCase(Report *report) {
    DbCursor cursor = {};
    int status = RunStatement(&cursor, "SELECT @@lower_case_table_names", {});
    if (status != 0) {
        return ReportFailure(status, "cannot read lower_case_table_names", report);
    }
    MYSQL_ROW row = nullptr;
    std::string value = "NULL";
    if (DbFetch(&cursor, &row) == 0 && row[0] != nullptr) {
        value = row[0];
    }
    DbFree(&cursor);
    if (value != "1" && value != "2") {
        report->Problem(
            "table names are case-sensitive on the server (lower_case_table_names = " + value +
            "); the statements spell them in mixed case, the server needs "
            "lower_case_table_names=1");
    }
    return true;
}

// SELECT on every table the generator reads. Sets *terminalTableReadable.
bool CheckTableReads(const char *user, bool *terminalTableReadable, Report *report) {
    *terminalTableReadable = true;
    for (const char *table : kGeneratorTables) {
        std::string name = std::string(kGeneratorSchema) + "." + table;
        std::string statement = "SELECT 1 FROM " + name + " LIMIT 0";
        DbCursor cursor = {};
        int status = RunStatement(&cursor, statement.c_str(), {});
        if (status == 0) {
            DbFree(&cursor);
            continue;
        }
        if (std::strcmp(table, kTerminalTable) == 0) {
            *terminalTableReadable = false;
        }
        if (!ReportFailure(status, "login " + Quoted(user) + " cannot read " + name, report)) {
            return false;
        }
    }
    return true;
}

// What SHOW GRANTS says in one line "GRANT privileges ON object TO grantee
// [IDENTIFIED ...] [WITH GRANT OPTION]".
struct Grant {
    std::vector<std::string> privileges; // as written, e.g. "UPDATE (`AswSta`)"
    std::string object;                  // as written, e.g. "`orvadat`.*"
    std::string grantee;                 // as written, e.g. "`zeit_ro`@`localhost`"
    bool grantOption = false;
};

bool IsQuote(char c) {
    return c == '`' || c == '\'' || c == '"';
}

// Position of `word` in `text` from `from` on, outside quoted names and
// strings and outside parentheses (column lists); npos when there is none.
size_t FindOutside(std::string_view text, std::string_view word, size_t from) {
    int depth = 0;
    size_t i = from;
    while (i < text.size()) {
        char c = text[i];
        if (IsQuote(c)) {
            // A doubled quote stands for one; in a string a backslash escapes.
            for (++i; i < text.size(); ++i) {
                if (text[i] == '\\' && c != '`') {
                    ++i;
                } else if (text[i] == c) {
                    if (i + 1 < text.size() && text[i + 1] == c) {
                        ++i;
                    } else {
                        break;
                    }
                }
            }
            ++i;
            continue;
        }
        if (depth == 0 && text.substr(i, word.size()) == word) {
            return i;
        }
        if (c == '(') {
            ++depth;
        } else if (c == ')' && depth > 0) {
            --depth;
        }
        ++i;
    }
    return std::string_view::npos;
}

std::string_view Trimmed(std::string_view text) {
    size_t first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// False for any other line: a role granted to the login ("GRANT `role` TO
// ..."; the role's own grants have lines of their own), a default role.
bool ParseGrant(std::string_view line, Grant *grant) {
    constexpr std::string_view kGrant = "GRANT ";
    if (line.substr(0, kGrant.size()) != kGrant) {
        return false;
    }
    size_t on = FindOutside(line, " ON ", kGrant.size());
    if (on == std::string_view::npos) {
        return false;
    }
    size_t to = FindOutside(line, " TO ", on + 4);
    if (to == std::string_view::npos) {
        return false;
    }
    std::string_view list = line.substr(kGrant.size(), on - kGrant.size());
    for (size_t start = 0; start <= list.size();) {
        size_t comma = FindOutside(list, ",", start);
        size_t end = comma == std::string_view::npos ? list.size() : comma;
        std::string_view privilege = Trimmed(list.substr(start, end - start));
        if (!privilege.empty()) {
            grant->privileges.emplace_back(privilege);
        }
        start = end + 1;
    }
    grant->object = Trimmed(line.substr(on + 4, to - on - 4));
    size_t granteeEnd = FindOutside(line, " ", to + 4);
    grant->grantee =
        line.substr(to + 4, granteeEnd == std::string_view::npos ? std::string_view::npos
                                                                 : granteeEnd - to - 4);
    grant->grantOption = FindOutside(line, " GRANT OPTION", to) != std::string_view::npos;
    return true;
}

// A quoted name without its quotes (a doubled quote inside stands for one);
// any other text as it is.
std::string Unquoted(std::string_view name) {
    if (name.size() < 2 || !IsQuote(name[0]) || name.back() != name[0]) {
        return std::string(name);
    }
    std::string plain;
    for (size_t i = 1; i + 1 < name.size(); ++i) {
        plain.push_back(name[i]);
        if (name[i] == name[0] && i + 2 < name.size() && name[i + 1] == name[0]) {
            ++i;
        }
    }
    return plain;
}

bool SameLetters(char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) ==
           std::tolower(static_cast<unsigned char>(b));
}

// Whether a database pattern of a grant ('%' any text, '_' one character,
// '\' takes the next one as it is) covers `name`, without regard to case.
bool PatternCovers(std::string_view pattern, std::string_view name) {
    size_t p = 0;
    size_t n = 0;
    size_t resumePattern = std::string_view::npos; // after the last '%'
    size_t resumeName = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '%') {
            resumePattern = ++p;
            resumeName = n;
            continue;
        }
        if (p < pattern.size()) {
            bool escaped = pattern[p] == '\\' && p + 1 < pattern.size();
            char c = escaped ? pattern[p + 1] : pattern[p];
            if ((!escaped && c == '_') || SameLetters(c, name[n])) {
                p += escaped ? 2 : 1;
                ++n;
                continue;
            }
        }
        if (resumePattern == std::string_view::npos) {
            return false;
        }
        p = resumePattern;
        n = ++resumeName;
    }
    while (p < pattern.size() && pattern[p] == '%') {
        ++p;
    }
    return p == pattern.size();
}

// Whether a grant's object is the whole server, the generator's schema or
// one of its tables or routines. A wildcard counts only in a grant on a
// whole schema, as on the server.
bool CoversGeneratorSchema(std::string_view object) {
    for (std::string_view kind : {"PROCEDURE ", "FUNCTION ", "PACKAGE BODY ", "PACKAGE "}) {
        if (object.substr(0, kind.size()) == kind) {
            object.remove_prefix(kind.size());
            break;
        }
    }
    size_t dot = FindOutside(object, ".", 0);
    if (dot == std::string_view::npos) {
        return false;
    }
    std::string_view database = object.substr(0, dot);
    std::string_view table = object.substr(dot + 1);
    if (database == "*") {
        return true;
    }
    std::string name = Unquoted(database);
    if (table == "*") {
        return PatternCovers(name, kGeneratorSchema);
    }
    return name.size() == std::strlen(kGeneratorSchema) &&
           std::equal(name.begin(), name.end(), kGeneratorSchema, SameLetters);
}

// The privileges that only read; any other one changes data, tables, users
// or the server, or runs code.
bool OnlyReads(std::string_view privilege) {
    std::string name(Trimmed(privilege.substr(0, privilege.find('('))));
    UpperCaseInPlace(name.data());
    return name == "SELECT" || name == "USAGE" || name == "SHOW VIEW" || name == "SHOW DATABASES";
}

// Reports every grant that gives the login more than reading on the server,
// the generator's schema or its objects, one line per grant.
bool CheckPrivileges(const char *user, Report *report) {
    DbCursor cursor = {};
    int status = RunStatement(&cursor, "SHOW GRANTS", {});
    if (status != 0) {
        return ReportFailure(status, "cannot list the grants of login " + Quoted(user), report);
    }
    MYSQL_ROW row = nullptr;
    while (DbFetch(&cursor, &row) == 0) {
        Grant grant;
        if (row[0] == nullptr || !ParseGrant(row[0], &grant) ||
            !CoversGeneratorSchema(grant.object)) {
            continue;
        }
        std::string unneeded;
        for (const std::string &privilege : grant.privileges) {
            if (!OnlyReads(privilege)) {
                unneeded += (unneeded.empty() ? "" : ", ") + privilege;
            }
        }
        if (grant.grantOption) {
            unneeded += (unneeded.empty() ? "" : ", ") + std::string("GRANT OPTION");
        }
        if (unneeded.empty()) {
            continue;
        }
        // A grantee without a host is a role the login has by default.
        std::string through = FindOutside(grant.grantee, "@", 0) == std::string_view::npos
                                  ? " (through role " + grant.grantee + ")"
                                  : "";
        report->Problem("login " + Quoted(user) + " has privileges it does not need on " +
                        grant.object + through + ": " + unneeded + " (the generator only reads)");
    }
    DbFree(&cursor);
    return true;
}

// A terminal name of the jobs and the job-file lines that name it.
struct TerminalUse {
    std::string name;
    std::vector<int> lines;
};

std::vector<TerminalUse> DistinctTerminals(const std::vector<BatchJob> &jobs) {
    std::vector<TerminalUse> terminals;
    std::map<std::string, size_t> index;
    for (const BatchJob &job : jobs) {
        auto [entry, added] = index.emplace(job.terminal, terminals.size());
        if (added) {
            terminals.push_back({job.terminal, {}});
        }
        terminals[entry->second].lines.push_back(job.line);
    }
    return terminals;
}

std::string JobLines(const std::vector<int> &lines) {
    std::string text = lines.size() == 1 ? "job file line " : "job file lines ";
    for (size_t i = 0; i < lines.size(); ++i) {
        text += (i == 0 ? "" : ", ") + std::to_string(lines[i]);
    }
    return text;
}

// The first column of the cursor's first row as a number, -1 without one.
long FirstNumber(DbCursor *cursor) {
    MYSQL_ROW row = nullptr;
    long value = -1;
    if (DbFetch(cursor, &row) == 0 && row[0] != nullptr) {
        value = ParseLeadingDecimal(row[0]);
    }
    DbFree(cursor);
    return value;
}

// Every name in the terminal table, in order, for suggestions; empty when
// they cannot be read.
std::vector<std::string> TerminalNames() {
    std::vector<std::string> names;
    DbCursor cursor = {};
    if (RunStatement(&cursor, kTerminalNamesStatement, {}) != 0) {
        return names;
    }
    MYSQL_ROW row = nullptr;
    while (DbFetch(&cursor, &row) == 0) {
        if (row[0] != nullptr) {
            names.emplace_back(row[0]);
        }
    }
    DbFree(&cursor);
    return names;
}

// "; did you mean 'A', 'B' or 'C'?" for the nearest names of the terminal
// table, or nothing when none is near.
std::string Suggestions(const std::string &name, const std::vector<std::string> &names) {
    std::vector<std::string> nearest = NearestNames(name, names, kMostSuggestions);
    std::string text;
    for (size_t i = 0; i < nearest.size(); ++i) {
        text += (i == 0 ? "; did you mean " : i + 1 == nearest.size() ? " or " : ", ") +
                Quoted(nearest[i]);
    }
    return text.empty() ? text : text + "?";
}

// The names of the terminal rows a name finds, as UTF-8 bytes, and the
// collation it is found under.
constexpr char kMatchedTerminalNamesStatement[] =
    "SELECT DISTINCT CAST(CONVERT(TrmNam USING utf8mb4) AS BINARY), COLLATION(TrmNam) "
    "FROM Orvadat.Orv1140Trm WHERE TrmNam = '%s' ORDER BY 1";

// The generator looks its terminal up with "TrmNam = name" under the
// column's collation, which may find a row of another name: 'TOR-A1' finds
// 'TOR-Ä1' under utf8mb4_general_ci, and its files are then that terminal's.
// Warns of every row whose name's bytes are not the job's. Both are compared
// as UTF-8, the form the generator sends the name in on a Unicode
// connection; on a latin1 one this is the same as comparing the bytes.
bool CheckTerminalFoundAsWritten(const TerminalUse &terminal, const std::string &named,
                                 Report *report) {
    DbCursor cursor = {};
    int status = RunStatement(&cursor, kMatchedTerminalNamesStatement, {terminal.name.c_str()});
    if (status != 0) {
        return ReportFailure(status, "cannot look up " + named, report);
    }
    const std::string written = Windows1252ToUtf8(terminal.name);
    bool asWritten = false;
    std::string collation;
    std::vector<std::string> others;
    MYSQL_ROW row = nullptr;
    while (DbFetch(&cursor, &row) == 0) {
        if (row[0] == nullptr) {
            continue;
        }
        const unsigned long *lengths =
            cursor.result != nullptr ? mysql_fetch_lengths(cursor.result) : nullptr;
        const std::string_view name(row[0], lengths != nullptr ? lengths[0] : std::strlen(row[0]));
        if (name == written) {
            asWritten = true;
            continue;
        }
        others.push_back(Quoted(ShownUtf8(name)));
        if (row[1] != nullptr) {
            collation = row[1];
        }
    }
    DbFree(&cursor);
    if (others.empty()) {
        return true;
    }
    std::string names;
    for (size_t i = 0; i < others.size(); ++i) {
        names += (i == 0 ? "" : i + 1 == others.size() ? " and " : ", ") + others[i];
    }
    const std::string rows =
        std::string(others.size() == 1 ? "the terminal row " : "the terminal rows ") + names;
    const std::string through = " through the collation " + collation + " of " + kGeneratorSchema +
                                "." + kTerminalTable + ".TrmNam";
    if (asWritten) {
        report->Warning(named + " also finds " + rows + through +
                        ": the generator reads their rows for it too");
    } else {
        report->Warning(named + " finds " + rows + " only" + through +
                        ": the generator builds the files of that terminal for it");
    }
    return true;
}

// Every terminal must have a row in the terminal table, as the generator
// requires; one whose rows are all inactive is run all the same.
bool CheckTerminals(const std::vector<TerminalUse> &terminals, Report *report) {
    std::vector<std::string> names; // the table's, read at the first unknown terminal
    bool namesRead = false;
    for (const TerminalUse &terminal : terminals) {
        std::string named =
            "terminal " + Quoted(terminal.name) + " (" + JobLines(terminal.lines) + ")";
        if (terminal.name.size() > kTerminalNameCapacity) {
            report->Problem(named + ": " + std::to_string(terminal.name.size()) +
                            " characters, the generator takes at most " +
                            std::to_string(kTerminalNameCapacity));
            continue;
        }
        DbCursor cursor = {};
        int status = RunStatement(&cursor, kTerminalRowCountStatement, {terminal.name.c_str()});
        if (status != 0) {
            if (!ReportFailure(status, "cannot look up " + named, report)) {
                return false;
            }
            continue;
        }
        if (FirstNumber(&cursor) <= 0) {
            if (!namesRead) {
                names = TerminalNames();
                namesRead = true;
            }
            report->Problem("unknown " + named + ": not in " + kGeneratorSchema + "." +
                            kTerminalTable + Suggestions(terminal.name, names));
            continue;
        }
        status = RunStatement(&cursor, kTerminalStatement, {terminal.name.c_str()});
        if (status != 0) {
            if (!ReportFailure(status, "cannot look up " + named, report)) {
                return false;
            }
            continue;
        }
        uint64_t activeRows = DbRowCount(&cursor);
        DbFree(&cursor);
        if (activeRows == 0) {
            report->Warning(named +
                            " has only inactive rows (status 4 or 8); the generator builds its "
                            "files without its model and display set");
        }
        if (!CheckTerminalFoundAsWritten(terminal, named, report)) {
            return false;
        }
    }
    return true;
}

// Columns the generator reads that are not latin1, and their values that
// would refuse a badge, leave an access row out or be written with '?'.
bool CheckCharacterSets(Report *report) {
    std::vector<CheckFinding> findings;
    bool connected = CheckTextColumns(&findings);
    report->Add(findings);
    return connected;
}

// Every statement the generator sends (lookup/statements.h).
constexpr const char *kGeneratorStatements[] = {
    kBadgeStatementGeneral,     kBadgeStatementForTerminal, kTerminalStatement,
    kTerminalRowCountStatement, kAssignmentCountStatement,  kTimeAuthorisationStatement,
    kReaderStatement,           kAccessStatement,           kTimeAccountStatement,
    kLocationStatement,         kTerminalMessageStatement,  kTerminalValueCodeStatement,
    kBadgeMessageStatement,     kBadgeValueCodeStatement,
};

// Columns the generator's statements compare whose comparisons the server
// answers one way through an index and another without one, and pairs of
// columns compared under different types or collations, which it may answer
// one way in a join and another in "IN (SELECT ...)": which rows a statement
// finds then depends on the plan the server chooses for it.
bool CheckComparedColumns(Report *report) {
    std::vector<ColumnType> columns;
    std::string errorText;
    const int status = LoadColumnTypes(&columns, &errorText);
    if (status != 0) {
        return ReportFailure(status, "cannot read the types of the columns", report);
    }
    const std::string consequence =
        ", so which rows a statement finds depends on its plan; the installation run sends the "
        "generator's own statements for every lookup that compares ";
    std::vector<std::string> warned;
    auto warn = [&](const std::string &text) {
        if (std::find(warned.begin(), warned.end(), text) == warned.end()) {
            warned.push_back(text);
            report->Warning(text);
        }
    };
    for (const char *statement : kGeneratorStatements) {
        for (const ColumnType *column : ColumnsOfStatement(columns, statement)) {
            if (ComparedTwoWays(*column)) {
                warn("column " + ColumnNameIn(*column, statement) + " is " + column->columnType +
                     " under the NO PAD collation " + column->collation +
                     ": the server answers comparisons of its values two ways (through an index "
                     "and without)" +
                     consequence + "it. A PAD SPACE collation or VARCHAR avoids this");
            }
        }
        std::vector<ColumnPair> pairs;
        ComparedPairs(columns, statement, &pairs);
        for (const ColumnPair &pair : pairs) {
            if (KindOfValues(*pair.first) == VALUES_TEXT &&
                KindOfValues(*pair.second) == VALUES_TEXT &&
                !CompareAlike(*pair.first, *pair.second)) {
                warn("columns " + ColumnNameIn(*pair.first, statement) + " (" +
                     pair.first->columnType + " " + pair.first->collation + ") and " +
                     ColumnNameIn(*pair.second, statement) + " (" + pair.second->columnType +
                     " " + pair.second->collation +
                     ") are compared with each other under different types or collations: the "
                     "server may answer that comparison one way in a join and another in IN "
                     "(SELECT ...) or through an index" +
                     consequence + "them. One type and collation for both avoids this");
            }
        }
    }
    return true;
}

// The configuration file holds the login's password, only obfuscated: its
// mode is what protects it.
void CheckConfigurationMode(Report *report) {
    std::vector<CheckFinding> findings;
    WarnIfReadableByOthers(kConfigPath, "configuration file " + Quoted(kConfigPath),
                           "it holds the login's password, obfuscated, not encrypted", &findings);
    report->Add(findings);
}

} // namespace

int CheckInstallation(const std::vector<BatchJob> &jobs, const RunOutputs &outputs,
                      std::FILE *out) {
    Report report(out);
    std::vector<TerminalUse> terminals = DistinctTerminals(jobs);
    LoginEntries login;
    // What the last line says when no problem was found.
    auto allWell = [&] {
        return Counted(jobs.size(), "job", "jobs") + ", " +
               Counted(terminals.size(), "terminal", "terminals") + ", login " +
               Quoted(login.user) + " on " + Quoted(login.host) + " schema " +
               Quoted(login.schema) + ": all well";
    };
    // The files first: they need no connection.
    std::vector<CheckFinding> files;
    CheckRunFiles(jobs, outputs, &files);
    report.Add(files);
    CheckConfigurationMode(&report);
    if (!ReadInstallationLogin(&login, &report)) {
        return report.Close(allWell());
    }

    DbSetTimeouts(login.timeouts);
    DbSetTls(login.tls);
    int status = DbConnect(login.user, login.password, login.host, login.schema);
    if (status != 0) {
        report.Problem("connection failed: " + std::string(DbErrorText()) + " (" +
                       std::to_string(status) + ")" + TlsModeNote(login.tls.mode));
        return report.Close(allWell());
    }

    bool terminalTableReadable = true;
    // Each step returns false when the connection is lost; the rest is then
    // left unchecked.
    (void)(CheckEncryption(login, &report) && CheckTableNameCase(&report) &&
           CheckTableReads(login.user, &terminalTableReadable, &report) &&
           CheckPrivileges(login.user, &report) &&
           (!terminalTableReadable || CheckTerminals(terminals, &report)) &&
           CheckCharacterSets(&report) && CheckComparedColumns(&report));
    DbDisconnect();
    return report.Close(allWell());
}
