/*
 * Runs a writer function as run control does: a zeroed terminal record carrying the name, a
 * temporary download file, the verbose flag, the terminal lookup, then the writer with its
 * standard output captured. RunWriter does this on the generator's connection in this process.
 * RunWriterInChild forks, connects the child anew and returns result, output and file through a
 * scratch file. RunWriterWithLostConnection adds a statement hook in the child that kills the
 * child's own connection at a chosen statement. The remaining functions split and check download
 * files.
 */
#include "support/writer_run.h"

#include "common/run_state.h"
#include "common/text.h"
#include "db/db.h"
#include "lookup/terminal.h"
#include "shared/layouts.h"
#include "support/capture.h"
#include "support/process.h"
#include "support/test_db.h"

#include <gtest/gtest.h>
#include <mysql.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace {

WriterRun RunWriterHere(WriterFunction writer, const std::string &terminalName, bool verbose) {
    TerminalRecord terminal;
    std::memset(&terminal, 0, sizeof terminal);
    if (!CopyText(terminal.TrmNam, sizeof terminal.TrmNam, terminalName.c_str())) {
        throw std::runtime_error("terminal name too long");
    }
    std::FILE *file = std::tmpfile();
    DownloadFile = file;
    // The writer reads these globals; they are reset afterwards so later runs start clean.
    VerboseMode = verbose ? 1 : 0;
    int result = 0;
    std::string out = CaptureStdout([&] {
        LookupTerminal(&terminal);
        // As CallWriter does: the writer's own statements decide its result.
        ClearDbFailedStatement();
        result = writer("unused", &terminal);
    });
    // The writer writes through a stdio buffer, so it is flushed before the file is read back.
    std::fflush(file);
    WriterRun run{result, out, ReadWholeStream(file)};
    std::fclose(file);
    DownloadFile = nullptr;
    VerboseMode = 0;
    return run;
}

// Set only in the child, by prepare. KillAt counts from WalkStart, the number of statements
// already sent when prepare ran, so the terminal lookup's statements are counted too.
long KillAt = 0;
long WalkStart = 0;
unsigned long ChildConnectionId = 0;

// std::_Exit leaves the child without running the process's static destructors or atexit handlers,
// which belong to the parent. Its statuses 90 and 91 make the parent's status check throw.
void KillOwnConnection(long statementNumber, const char *) {
    if (statementNumber - WalkStart != KillAt) {
        return;
    }
    MYSQL *admin = mysql_init(nullptr);
    if (mysql_real_connect(admin, "localhost", kAdminUser, kAdminPassword, nullptr, 0, nullptr,
                           0) == nullptr) {
        std::_Exit(90);
    }
    std::string kill = "KILL CONNECTION " + std::to_string(ChildConnectionId);
    if (mysql_query(admin, kill.c_str()) != 0) {
        std::_Exit(91);
    }
    mysql_close(admin);
}

} // namespace

WriterRun RunWriter(WriterFunction writer, const std::string &terminalName, bool verbose) {
    ConnectGenerator();
    return RunWriterHere(writer, terminalName, verbose);
}

WriterRun RunWriterInChild(WriterFunction writer, const std::string &terminalName,
                           const std::function<void()> &prepare) {
    ScratchDir dir;
    std::string resultPath = dir / "result";
    // Flushed before fork so that buffered output is not written twice, once by each process.
    std::fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) {
        // A connection of its own: the parent's session must survive whatever
        // the child does to its connection.
        if (DbConnect(kReadOnlyUser, kReadOnlyPassword, "localhost", "ORVADAT") != 0) {
            std::_Exit(92);
        }
        prepare();
        WriterRun run = RunWriterHere(writer, terminalName, false);
        std::string encoded = std::to_string(run.result) + "\n" + std::to_string(run.out.size()) +
                              "\n" + run.out + run.file;
        WriteBytes(resultPath, encoded);
        std::_Exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // Any nonzero exit, including 90 to 92, and any death by a signal throws.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        throw std::runtime_error("writer child failed with status " + std::to_string(status));
    }
    std::string encoded = ReadBytes(resultPath);
    // The output length is sent because the output may itself contain line breaks. For example,
    // result 1, output "ab" and file "XYZ" give "1\n2\nabXYZ": first=1, second=3, outSize=2, so
    // out is substr(4,2)="ab" and file is substr(6)="XYZ".
    size_t first = encoded.find('\n');
    size_t second = encoded.find('\n', first + 1);
    int result = std::stoi(encoded.substr(0, first));
    size_t outSize =
        std::stoul(encoded.substr(second == std::string::npos ? 0 : first + 1, second - first - 1));
    return {result, encoded.substr(second + 1, outSize), encoded.substr(second + 1 + outSize)};
}

WriterRun RunWriterWithLostConnection(WriterFunction writer, const std::string &terminalName,
                                      long killBeforeStatement) {
    return RunWriterInChild(writer, terminalName, [killBeforeStatement] {
        // The id is that of the child's new connection, read before the hook is installed.
        ChildConnectionId = mysql_thread_id(DbConnectionHandle());
        KillAt = killBeforeStatement;
        WalkStart = DbStatementsSent();
        SetDbStatementHookForTests(KillOwnConnection);
    });
}

void ExpectWholeRecords(const std::string &file, size_t records, size_t length) {
    EXPECT_EQ(file.size(), records * length);
    EXPECT_EQ(file.find_first_of("\r\n"), std::string::npos);
    EXPECT_EQ(file.find('\0'), std::string::npos);
}

std::vector<std::string> SplitRecords(const std::string &file, const std::string &function) {
    std::vector<std::string> records;
    if (function == "IDSTAMM") {
        size_t start = 0;
        // Each line keeps its CR LF; a last line without one runs to the end of the file.
        while (start < file.size()) {
            size_t end = file.find("\r\n", start);
            end = end == std::string::npos ? file.size() : end + 2;
            records.push_back(file.substr(start, end - start));
            start = end;
        }
    } else {
        // Any function other than the three named is split at the Mgdnl60p length.
        const size_t length = function == "MGDNL17P"   ? Mgdnl17p::kLength
                              : function == "MGDNL18P" ? Mgdnl18p::kLength
                              : function == "MGDNL31P" ? Mgdnl31p::kLength
                                                       : Mgdnl60p::kLength;
        // A short trailing piece still becomes a record, so the failed expectation comes with the
        // pieces to inspect.
        EXPECT_EQ(file.size() % length, 0u) << function;
        for (size_t start = 0; start < file.size(); start += length) {
            records.push_back(file.substr(start, length));
        }
    }
    return records;
}

std::vector<std::string> SortedRecords(const std::string &file, const std::string &function) {
    std::vector<std::string> records = SplitRecords(file, function);
    std::sort(records.begin(), records.end());
    return records;
}
