#include "db/db.h"

#include "common/console.h"
#include "db/kept_rows.h"

#include <errmsg.h>
#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

// A run's state is per thread, since the installation run builds several
// jobs at the same time; the connection and what happens to it are shared.
thread_local char StatementBuffer[kStatementBufferSize];
thread_local MYSQL_ROW CurrentRow;
thread_local int DbStatus;

namespace {

MYSQL DbConnection;
bool Connected = false;
// Held while the connection is used: a statement sent and its result
// stored, the character set changed, a stored result released.
std::mutex ConnectionLock;
std::atomic<int> ConnectionSocket{-1}; // for DbInterrupt from another thread
std::atomic<bool> Interrupted{false};  // DbInterrupt was called, until DbClearInterrupt
// The connection's loss, latched for every thread; its text under LostLock.
std::atomic<int> LostConnectionError{0};
std::mutex LostLock;
char LostConnectionText[512];
thread_local int FailedStatementError = 0;
thread_local char FailedStatementText[512];
thread_local char LastErrorText[512];
DbTimeouts Timeouts = kDefaultDbTimeouts;
DbTls Tls = {};
std::atomic<long> StatementsSent{0};
thread_local DbCursor SettingsCursor;
DbStatementHook StatementHook = nullptr;
DbStatementSource StatementSource = nullptr;
std::atomic<bool> UnicodeTexts{false};

// Escaped values go through this scratch area; a value that needs more than
// the StatementBuffer cannot fit the statement anyway.
thread_local char EscapeBuffer[2 * kStatementBufferSize + 1];

// A site's server may give every session settings that shorten or change a
// result without an error: a global sql_select_limit cuts every SELECT (the
// badge statement too) at that many rows; max_sort_length makes long values
// equal for ORDER BY and DISTINCT; sql_mode flags change what a statement
// means or returns (PAD_CHAR_TO_FULL_LENGTH pads CHAR values,
// EMPTY_STRING_IS_NULL, ANSI_QUOTES, PIPES_AS_CONCAT, ORACLE); an init_connect
// may switch the character sets from the latin1 the connection asked for.
// max_join_size fails a large SELECT, and a statement stopped by
// max_statement_time may come back on MariaDB as a success without rows, as
// a killed one may. The session therefore starts from known values: no
// limits, no mode flags, latin1 (a Unicode installation switches later).
// The read timeouts still bound a statement that does not end.
constexpr char kSessionSettings[] =
    "SET SESSION sql_select_limit = 18446744073709551615, max_join_size = 18446744073709551615, "
    "max_sort_length = 8388608, sql_mode = '', character_set_client = latin1, "
    "character_set_connection = latin1, character_set_results = latin1"
    "/*M!100108 , max_statement_time = 0*/";

// What a connect or statement after an interrupt fails with.
constexpr int kInterruptedError = CR_SERVER_LOST;
constexpr char kInterruptedText[] = "Lost connection to server: interrupted";

bool IsClientError(unsigned int error) {
    return error >= 2000 && error <= 2999;
}

// Keeps the library's error text, which the connection forgets with the next
// statement or when it is closed. A longer text is cut: it is only shown.
void KeepErrorText(char *target, size_t capacity) {
    std::snprintf(target, capacity, "%s", mysql_error(&DbConnection));
}

// Latches the connection's loss once, with its text.
void LatchLostConnection(int error, const char *text) {
    std::lock_guard<std::mutex> lock(LostLock);
    if (LostConnectionError == 0) {
        std::snprintf(LostConnectionText, sizeof LostConnectionText, "%s", text);
        LostConnectionError = error;
    }
}

// Latches the first failure of each kind; see db.h for what each one means
// to the run. With latchServerError false, a server error is only noted as
// the latest error text.
void NoteStatementError(unsigned int error, bool latchServerError = true) {
    KeepErrorText(LastErrorText, sizeof LastErrorText);
    if (!latchServerError && !IsClientError(error)) {
        return;
    }
    if (IsClientError(error)) {
        // Statements after the first lost one fail with other numbers
        // ("server has gone away"); the first tells what happened.
        LatchLostConnection(static_cast<int>(error), mysql_error(&DbConnection));
        return;
    }
    if (FailedStatementError == 0) {
        FailedStatementError = error != 0 ? static_cast<int>(error) : -1;
        KeepErrorText(FailedStatementText, sizeof FailedStatementText);
    }
}

// Fails a connect after an interrupt, the reason as its error text.
int FailInterrupted() {
    std::snprintf(LastErrorText, sizeof LastErrorText, "%s", kInterruptedText);
    return kInterruptedError;
}

// A statement after an interrupt is not sent: it fails as a lost connection.
int FailInterruptedStatement() {
    FailInterrupted();
    LatchLostConnection(kInterruptedError, kInterruptedText);
    return kInterruptedError;
}

// Every wait of the client library for its socket (MARIADB_OPT_IO_WAIT), from
// the connect to the last read: the library's own poll, except that an
// interrupt ends it. While the connection is being made the socket is
// published here for DbInterrupt, since mysql_real_connect shows it only when
// it returns. Returns as poll does.
int WaitForSocket(my_socket socket, my_bool isRead, int timeoutMilliseconds) {
    if (!Connected) {
        ConnectionSocket = socket;
    }
    // Checked after the socket is published: a later interrupt shuts the
    // socket down, which ends the poll; an earlier one is seen here.
    if (Interrupted) {
        errno = ECONNABORTED;
        return -1;
    }
    pollfd wait = {socket, static_cast<short>(isRead ? POLLIN : POLLOUT), 0};
    int ready;
    while ((ready = poll(&wait, 1, timeoutMilliseconds)) < 0 && errno == EINTR) {
    }
    if (ready == 0) {
        errno = ETIMEDOUT;
    }
    return ready;
}

// The client library's options for the TLS settings; none when they are
// UNSET or OFF, so that such a connection is made as it always was.
void SetTlsOptions() {
    if (Tls.mode == DB_TLS_UNSET || Tls.mode == DB_TLS_OFF) {
        return;
    }
    my_bool on = 1;
    mysql_options(&DbConnection, MYSQL_OPT_SSL_ENFORCE, &on);
    // With a CA file the library checks the server's certificate chain
    // against it; the host name only with VERIFY_SERVER_CERT.
    if (Tls.caFile[0] != '\0') {
        mysql_options(&DbConnection, MYSQL_OPT_SSL_CA, Tls.caFile);
    }
    if (Tls.certFile[0] != '\0') {
        mysql_options(&DbConnection, MYSQL_OPT_SSL_CERT, Tls.certFile);
        mysql_options(&DbConnection, MYSQL_OPT_SSL_KEY, Tls.keyFile);
    }
    if (Tls.mode == DB_TLS_VERIFY_IDENTITY) {
        mysql_options(&DbConnection, MYSQL_OPT_SSL_VERIFY_SERVER_CERT, &on);
    }
}

// The library's enforce option lets a server without TLS answer in clear
// text; the connection is refused then, before any statement.
bool EncryptedAsRequired() {
    if (Tls.mode == DB_TLS_UNSET || Tls.mode == DB_TLS_OFF) {
        return true;
    }
    if (mysql_get_ssl_cipher(&DbConnection) != nullptr) {
        return true;
    }
    std::snprintf(LastErrorText, sizeof LastErrorText, "%s",
                  "the connection is not encrypted (the server offers no TLS), but the "
                  "configuration requires TLS");
    return false;
}

[[noreturn]] void StopOnOverflow() {
    // The normal exit flushes and closes the download file.
    std::exit(1);
}

[[noreturn]] void StopOnTemplateMismatch(const char *tmpl) {
    std::fprintf(ConsoleErr(), "internal error: statement template and values disagree: %s\n", tmpl);
    std::abort();
}

// Where a statement is formatted to: the StatementBuffer, whose overflow
// ends the process, or a text of any length.
struct BufferSink {
    size_t used = 0;
    void Append(const char *bytes, size_t length) {
        if (length >= kStatementBufferSize - used) {
            StopOnOverflow();
        }
        std::memcpy(StatementBuffer + used, bytes, length);
        used += length;
    }
};

struct TextSink {
    std::string *text;
    void Append(const char *bytes, size_t length) { text->append(bytes, length); }
};

// The bytes the client library escapes, in either escaping mode.
constexpr char kEscapedBytes[] = "\\'\"\n\r\032";

// Escapes into `escaped`, which holds at least 2 * length + 1 bytes. Returns
// the escaped length, or (unsigned long)-1 when the library refused.
unsigned long EscapeText(char *escaped, const char *text, size_t length) {
    if (Connected) {
        // The escaping reads the connection's state, which a statement of
        // another thread may be updating.
        std::lock_guard<std::mutex> lock(ConnectionLock);
        return mysql_real_escape_string(&DbConnection, escaped, text, length);
    }
    return mysql_escape_string(escaped, text, length);
}

// A text value in the form the connection sends: as it is, or on a Unicode
// connection its UTF-8 form, kept in `converted`.
const char *TextToSend(const char *text, std::string *converted) {
    if (!UnicodeTexts) {
        return text;
    }
    const size_t length = std::strlen(text);
    if (!HasHighBytes(text, length)) {
        return text;
    }
    converted->clear();
    AppendLatin1AsUtf8(converted, text, length);
    return converted->c_str();
}

void AppendEscapedText(BufferSink *sink, const char *value) {
    std::string converted;
    const char *text = TextToSend(value, &converted);
    size_t length = std::strlen(text);
    // A value without any of them (terminal names, badge numbers as a rule)
    // comes out of the escaping as it went in, so it is copied directly.
    if (std::strcspn(text, kEscapedBytes) == length) {
        sink->Append(text, length);
        return;
    }
    if (length >= kStatementBufferSize) {
        StopOnOverflow();
    }
    unsigned long escaped = EscapeText(EscapeBuffer, text, length);
    if (escaped == static_cast<unsigned long>(-1)) {
        StopOnOverflow();
    }
    sink->Append(EscapeBuffer, escaped);
}

void AppendEscapedText(TextSink *sink, const char *value) {
    std::string converted;
    const char *text = TextToSend(value, &converted);
    size_t length = std::strlen(text);
    std::vector<char> escaped(2 * length + 1);
    unsigned long used = EscapeText(escaped.data(), text, length);
    if (used != static_cast<unsigned long>(-1)) {
        sink->Append(escaped.data(), used);
    }
}

// Formats the template with its values into the sink. Returns false when the
// template and the values disagree.
template <typename Sink>
bool FormatInto(Sink *sink, const char *tmpl, std::initializer_list<StatementArg> args) {
    const StatementArg *arg = args.begin();
    const char *p = tmpl;
    while (*p != '\0') {
        // The text up to the next conversion goes in one piece: a statement is
        // formatted for every lookup of every badge.
        const char *percent = std::strchr(p, '%');
        if (percent == nullptr) {
            sink->Append(p, std::strlen(p));
            break;
        }
        sink->Append(p, static_cast<size_t>(percent - p));
        p = percent;
        if (p[1] == '%') {
            sink->Append("%", 1);
            p += 2;
        } else if (p[1] == 's') {
            if (arg == args.end() || arg->text == nullptr) {
                return false;
            }
            AppendEscapedText(sink, arg->text);
            ++arg;
            p += 2;
        } else if (p[1] == 'l' && p[2] == 'd') {
            if (arg == args.end() || arg->text != nullptr) {
                return false;
            }
            char digits[24];
            int length = std::snprintf(digits, sizeof digits, "%ld", arg->number);
            sink->Append(digits, static_cast<size_t>(length));
            ++arg;
            p += 3;
        } else {
            return false;
        }
    }
    return arg == args.end();
}

// Sends a statement, counted; the connection's lock is held. Returns 0, or
// the status of a statement that was cut or failed.
int SendLocked(const char *statement, bool latchServerError) {
    // Another thread's statement may have been cut while this one waited.
    if (Interrupted) {
        return FailInterruptedStatement();
    }
    const long number = ++StatementsSent;
    if (StatementHook != nullptr) {
        StatementHook(number, statement);
    }
    if (mysql_real_query(&DbConnection, statement, std::strlen(statement)) != 0) {
        unsigned int error = mysql_errno(&DbConnection);
        NoteStatementError(error, latchServerError);
        return error != 0 ? static_cast<int>(error) : -1;
    }
    return 0;
}

// Sends the cursor's statement and stores its result; see DbExecute.
int Execute(DbCursor *cursor, bool latchServerError) {
    cursor->result = nullptr;
    cursor->kept = nullptr;
    if (Interrupted) {
        return FailInterruptedStatement();
    }
    std::lock_guard<std::mutex> lock(ConnectionLock);
    const int sent = SendLocked(cursor->statement, latchServerError);
    if (sent != 0) {
        return sent;
    }
    cursor->result = mysql_store_result(&DbConnection);
    unsigned int error = mysql_errno(&DbConnection);
    if (error != 0) {
        NoteStatementError(error, latchServerError);
        return -1;
    }
    return 0;
}

} // namespace

int DbConnect(const char *user, const char *password, const char *host, const char *schema) {
    if (Interrupted) {
        return FailInterrupted();
    }
    if (mysql_init(&DbConnection) == nullptr) {
        std::snprintf(LastErrorText, sizeof LastErrorText, "%s", "out of memory");
        return -1;
    }
    // Texts are Windows-1252 end to end: records, console lines and escaping.
    mysql_options(&DbConnection, MYSQL_SET_CHARSET_NAME, "latin1");
    mysql_options(&DbConnection, MYSQL_OPT_CONNECT_TIMEOUT, &Timeouts.connectSeconds);
    mysql_options(&DbConnection, MYSQL_OPT_READ_TIMEOUT, &Timeouts.readSeconds);
    mysql_options(&DbConnection, MYSQL_OPT_WRITE_TIMEOUT, &Timeouts.writeSeconds);
    mysql_options(&DbConnection, MARIADB_OPT_IO_WAIT,
                  reinterpret_cast<const void *>(&WaitForSocket));
    SetTlsOptions();
    bool connected =
        mysql_real_connect(&DbConnection, host, user, password, schema, 0, nullptr, 0) != nullptr;
    if (connected && !EncryptedAsRequired()) {
        ConnectionSocket = -1;
        mysql_close(&DbConnection);
        return CR_SSL_CONNECTION_ERROR;
    }
    if (!connected) {
        ConnectionSocket = -1; // closed by the library
        KeepErrorText(LastErrorText, sizeof LastErrorText);
        int error = static_cast<int>(mysql_errno(&DbConnection));
        // Frees what mysql_init and the options took, which a later
        // mysql_init on the handle would lose.
        mysql_close(&DbConnection);
        if (Interrupted) {
            return FailInterrupted();
        }
        return error != 0 ? error : -1;
    }
    Connected = true;
    UnicodeTexts = false;
    ConnectionSocket = static_cast<int>(mysql_get_socket(&DbConnection));
    // Its status is not examined: a failing setting leaves the connection
    // usable. A connection that is gone already is another matter.
    RunStatement(&SettingsCursor, "SET AUTOCOMMIT = 0", {});
    if (DbLostConnection() != 0) {
        DbDisconnect();
        return DbLostConnection();
    }
    // The session settings that can cut or change a result without an error
    // are set to known values (kSessionSettings); then, since results kept
    // for the whole walk (the terminal's readers) and the files of one run
    // rely on one snapshot, REPEATABLE READ: a server whose default
    // isolation is READ COMMITTED would otherwise show every read its own.
    for (const char *setting :
         {kSessionSettings, "SET SESSION TRANSACTION ISOLATION LEVEL REPEATABLE READ",
          "START TRANSACTION READ ONLY, WITH CONSISTENT SNAPSHOT"}) {
        int status = RunStatement(&SettingsCursor, setting, {});
        if (status != 0) {
            DbDisconnect();
            return status;
        }
    }
    return 0;
}

int DbSetUnicodeTexts(bool unicode) {
    std::lock_guard<std::mutex> lock(ConnectionLock);
    ++StatementsSent;
    if (mysql_set_character_set(&DbConnection, unicode ? "utf8mb4" : "latin1") != 0) {
        unsigned int error = mysql_errno(&DbConnection);
        NoteStatementError(error);
        return error != 0 ? static_cast<int>(error) : -1;
    }
    UnicodeTexts = unicode;
    return 0;
}

bool DbReadsUnicodeTexts() {
    return UnicodeTexts;
}

const DbUnmappedChar *DbUnmapped(const DbCursor *cursor, unsigned int column) {
    if (!cursor->rowUnmapped || column >= cursor->unmapped.size() ||
        cursor->unmapped[column].code == 0) {
        return nullptr;
    }
    return &cursor->unmapped[column];
}

void DbSetTimeouts(const DbTimeouts &timeouts) {
    Timeouts = timeouts;
}

void DbSetTls(const DbTls &tls) {
    Tls = tls;
}

const char *DbTlsCipher() {
    return Connected ? mysql_get_ssl_cipher(&DbConnection) : nullptr;
}

const char *DbTlsVersion() {
    const char *version = nullptr;
    if (DbTlsCipher() == nullptr ||
        mariadb_get_infov(&DbConnection, MARIADB_CONNECTION_TLS_VERSION, &version) != 0) {
        return nullptr;
    }
    return version;
}

void DbInterrupt() {
    // Latched first: a wait that publishes its socket after this reads it.
    Interrupted = true;
    int socket = ConnectionSocket;
    if (socket >= 0) {
        shutdown(socket, SHUT_RDWR);
    }
}

void DbClearInterrupt() {
    Interrupted = false;
}

void DbDisconnect() {
    ConnectionSocket = -1;
    if (Connected) {
        mysql_close(&DbConnection);
        Connected = false;
    }
}

const char *DbErrorText() {
    return LastErrorText;
}

int DbExecute(DbCursor *cursor) {
    return Execute(cursor, true);
}

int DbExecuteForKeeping(DbCursor *cursor) {
    return Execute(cursor, false);
}

int DbExecuteEachRow(const char *statement, DbRowHandler handle, void *context) {
    if (Interrupted) {
        return FailInterruptedStatement();
    }
    std::lock_guard<std::mutex> lock(ConnectionLock);
    const int sent = SendLocked(statement, false);
    if (sent != 0) {
        return sent;
    }
    MYSQL_RES *result = mysql_use_result(&DbConnection);
    if (result == nullptr) {
        unsigned int error = mysql_errno(&DbConnection);
        if (error != 0) {
            NoteStatementError(error, false);
        }
        return -1;
    }
    const unsigned int columns = mysql_num_fields(result);
    const MYSQL_FIELD *fields = mysql_fetch_fields(result);
    handle(context, columns, fields, nullptr, nullptr);
    MYSQL_ROW row;
    while ((row = mysql_fetch_row(result)) != nullptr) {
        handle(context, columns, fields, row, mysql_fetch_lengths(result));
    }
    // A read that failed ends the rows as the last row would.
    unsigned int error = mysql_errno(&DbConnection);
    mysql_free_result(result);
    if (error != 0) {
        NoteStatementError(error, false);
        return -1;
    }
    return 0;
}

namespace {

// Starts the notes of a new row on a Unicode connection.
void ForgetUnmapped(DbCursor *cursor) {
    if (cursor->rowUnmapped) {
        for (DbUnmappedChar &column : cursor->unmapped) {
            column.code = 0;
        }
        cursor->rowUnmapped = false;
    }
}

// Turns one text field of the current row into its latin1 form and notes
// the first character that has none.
void ConvertField(DbCursor *cursor, unsigned int column, char *field, size_t length) {
    DbUnmappedChar first;
    ConvertUtf8FieldToLatin1(field, length, &first);
    if (first.code == 0) {
        return;
    }
    if (cursor->unmapped.size() <= column) {
        cursor->unmapped.resize(column + 1);
    }
    cursor->unmapped[column] = std::move(first);
    cursor->rowUnmapped = true;
}

void ConvertResultRow(DbCursor *cursor, MYSQL_ROW row) {
    ForgetUnmapped(cursor);
    const unsigned int columns = mysql_num_fields(cursor->result);
    const MYSQL_FIELD *fields = mysql_fetch_fields(cursor->result);
    const unsigned long *lengths = mysql_fetch_lengths(cursor->result);
    for (unsigned int column = 0; column < columns; ++column) {
        // Binary columns (and numbers) are delivered as the server sent them.
        if (row[column] != nullptr && fields[column].charsetnr != kBinaryCharacterSet) {
            ConvertField(cursor, column, row[column], lengths[column]);
        }
    }
}

void ConvertKeptRow(DbCursor *cursor, uint64_t row) {
    ForgetUnmapped(cursor);
    const DbKeptRows &kept = *cursor->kept;
    const uint32_t *lengths = kept.lengths.data() + row * kept.columns;
    for (unsigned int column = kept.keyColumns; column < kept.columns; ++column) {
        char *field = cursor->rowFields[column - kept.keyColumns];
        if (field != nullptr && !kept.binary[column]) {
            ConvertField(cursor, column - kept.keyColumns, field, lengths[column]);
        }
    }
}

// Delivers the cursor's next kept row as a copy of its fields after the key
// columns: a lookup may change the row in place, as it may a result of its
// own, and the kept row must answer the next lookup unchanged. The fields
// lie one after the other, each with its zero byte, so one copy takes them.
void CopyKeptRow(DbCursor *cursor, uint64_t row) {
    const DbKeptRows &kept = *cursor->kept;
    const unsigned int first = kept.keyColumns;
    const uint32_t *lengths = kept.lengths.data() + row * kept.columns;
    uint64_t start = kept.rowStart[row];
    for (unsigned int column = 0; column < first; ++column) {
        if (lengths[column] != kKeptNull) {
            start += lengths[column] + 1;
        }
    }
    const uint64_t end = kept.rowStart[row + 1];
    cursor->rowBytes.resize(end - start);
    if (end > start) {
        std::memcpy(cursor->rowBytes.data(), kept.bytes.data() + start, end - start);
    }
    cursor->rowFields.resize(kept.columns - first);
    char *field = cursor->rowBytes.data();
    for (unsigned int column = first; column < kept.columns; ++column) {
        if (lengths[column] == kKeptNull) {
            cursor->rowFields[column - first] = nullptr;
            continue;
        }
        cursor->rowFields[column - first] = field;
        field += lengths[column] + 1;
    }
}

} // namespace

int DbFetch(DbCursor *cursor, MYSQL_ROW *row) {
    if (cursor->kept != nullptr) {
        if (cursor->rowsFetched >= cursor->keptCount) {
            return NO_MORE_ROWS;
        }
        CopyKeptRow(cursor, cursor->keptFirst + cursor->rowsFetched);
        if (UnicodeTexts) {
            ConvertKeptRow(cursor, cursor->keptFirst + cursor->rowsFetched);
        }
        *row = cursor->rowFields.data();
        ++cursor->rowsFetched;
        return 0;
    }
    if (cursor->result == nullptr) {
        return -1;
    }
    if (static_cast<uint64_t>(cursor->rowsFetched) >= mysql_num_rows(cursor->result)) {
        return NO_MORE_ROWS;
    }
    // The result is stored on the client, so only a missing row is an error
    // here; the connection's error number may still tell of another cursor's
    // failed statement and says nothing about this result.
    *row = mysql_fetch_row(cursor->result);
    if (*row == nullptr) {
        return -1;
    }
    if (UnicodeTexts) {
        ConvertResultRow(cursor, *row);
    }
    ++cursor->rowsFetched;
    return 0;
}

int DbFree(DbCursor *cursor) {
    if (cursor->kept != nullptr) {
        cursor->kept = nullptr;
        cursor->rowsFetched = 0;
        return 0;
    }
    if (cursor->result == nullptr) {
        return -1;
    }
    std::lock_guard<std::mutex> lock(ConnectionLock);
    mysql_free_result(cursor->result);
    cursor->result = nullptr;
    cursor->rowsFetched = 0;
    return 0;
}

void ServeKeptRows(DbCursor *cursor, const DbKeptRows *kept, uint64_t first, uint64_t count) {
    cursor->result = nullptr;
    cursor->kept = kept;
    cursor->keptFirst = first;
    cursor->keptCount = count;
    cursor->rowsFetched = 0;
}

bool FormatStatementText(const char *tmpl, std::initializer_list<StatementArg> args,
                         std::string *text) {
    text->clear();
    TextSink sink = {text};
    return FormatInto(&sink, tmpl, args);
}

void FormatStatement(const char *tmpl, std::initializer_list<StatementArg> args) {
    BufferSink sink;
    if (!FormatInto(&sink, tmpl, args)) {
        StopOnTemplateMismatch(tmpl);
    }
    StatementBuffer[sink.used] = '\0';
}

int SendStatement(DbCursor *cursor, const char *tmpl, std::initializer_list<StatementArg> args) {
    FormatStatement(tmpl, args);
    cursor->statement = StatementBuffer;
    DbStatus = DbExecute(cursor);
    return DbStatus;
}

int RunStatement(DbCursor *cursor, const char *tmpl, std::initializer_list<StatementArg> args) {
    int status = 0;
    if (StatementSource != nullptr && StatementSource(cursor, tmpl, args, &status)) {
        DbStatus = status;
        return DbStatus;
    }
    return SendStatement(cursor, tmpl, args);
}

void SetDbStatementSource(DbStatementSource source) {
    StatementSource = source;
}

void LatchServedFailure(int error, const char *text) {
    std::snprintf(LastErrorText, sizeof LastErrorText, "%s", text);
    if (FailedStatementError == 0) {
        FailedStatementError = error != 0 ? error : -1;
        std::snprintf(FailedStatementText, sizeof FailedStatementText, "%s", text);
    }
}

uint64_t DbRowCount(const DbCursor *cursor) {
    if (cursor->kept != nullptr) {
        return cursor->keptCount;
    }
    return cursor->result == nullptr ? 0 : mysql_num_rows(cursor->result);
}

int DbLostConnection() {
    return LostConnectionError;
}

const char *DbLostConnectionText() {
    // Written once, before the error is latched, and never again.
    return LostConnectionError != 0 ? LostConnectionText : "";
}

int DbFailedStatement() {
    return FailedStatementError;
}

const char *DbFailedStatementText() {
    return FailedStatementText;
}

void ClearDbFailedStatement() {
    FailedStatementError = 0;
    FailedStatementText[0] = '\0';
}

long DbStatementsSent() {
    return StatementsSent;
}

MYSQL *DbConnectionHandle() {
    return &DbConnection;
}

void SetDbStatementHookForTests(DbStatementHook hook) {
    StatementHook = hook;
}
