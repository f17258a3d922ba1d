// The one database connection and the cursor operations every lookup runs
// through.
//
// Status codes: 0 success, NO_MORE_ROWS when a cursor has delivered all rows,
// -1 for a failure without a number, otherwise the client library's error
// number. Which errors skip and which abort is decided in one place:
// - a missing row is normal;
// - a server-side statement error (a missing grant or table, KILL QUERY, a
//   statement timeout, a deadlock) is handled by the lookup that ran it, so
//   the walk goes on as before, and is latched in DbFailedStatement so that
//   the run still ends as a failure: the file lacks what that lookup would
//   have given;
// - a client-side error (2000 to 2999: the connection is gone, unusable or
//   timed out) is latched in DbLostConnection so that the badge walk stops
//   at once instead of producing an incomplete file that looks complete.
#pragma once

#include "db/unicode_text.h"

#include <mysql.h>

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

constexpr int NO_MORE_ROWS = 1032;
constexpr size_t kStatementBufferSize = 2000;

struct DbKeptRows;

// One query site. Zero-initialised; `statement` is pointed at the
// StatementBuffer right before DbExecute. Its rows come either from its own
// stored result or, when a statement source answered the statement (see
// db/kept_rows.h), from a range of rows kept in the process.
struct DbCursor {
    const char *statement;        // statement text to execute, not owned
    MYSQL_RES *result;            // stored result, or null
    uint32_t rowsFetched;         // rows delivered since the last DbFree
    const DbKeptRows *kept;       // the kept rows it delivers instead of `result`, or null
    uint64_t keptFirst;           // first kept row it delivers
    uint64_t keptCount;           // number of kept rows it delivers
    std::vector<char> rowBytes;   // the delivered kept row's copy, which a lookup may change
    std::vector<char *> rowFields; // its fields (null for NULL), what CurrentRow points at
    std::vector<DbUnmappedChar> unmapped; // on a Unicode connection: per column of the row
    bool rowUnmapped;             // some column of the current row had a character replaced
};

// A run's working state, one per thread (the installation run builds several
// jobs at the same time); the connection is one for the process, and every
// use of it is serialised.
extern thread_local char StatementBuffer[kStatementBufferSize]; // every lookup formats its statement here
extern thread_local MYSQL_ROW CurrentRow; // the one row slot every fetch fills
extern thread_local int DbStatus;         // latest status a lookup recorded

// Seconds the connection may wait: for the connection to be made, and for
// any one read or write on it. A stalled server or a dead peer then ends the
// run with a client error instead of blocking it for good.
struct DbTimeouts {
    unsigned int connectSeconds;
    unsigned int readSeconds;
    unsigned int writeSeconds;
};

// Defaults: 30 s to connect; 300 s for one read or write, far above the
// longest wait of a healthy server (the badge statement of a large
// installation, sorted before its first row is sent).
constexpr DbTimeouts kDefaultDbTimeouts = {30, 300, 300};

// Sets the timeouts the next DbConnect uses.
void DbSetTimeouts(const DbTimeouts &timeouts);

// How the connection is to be encrypted. UNSET leaves the client library as
// it is (no TLS, nothing set); OFF asks for no TLS either. REQUIRED and
// stricter refuse a connection that is not encrypted, after the library's
// own checks: it connects in clear text to a server without TLS unless it
// checks the server's name.
enum DbTlsMode {
    DB_TLS_UNSET,           // no TLS entry: the library's default, no TLS
    DB_TLS_OFF,             // no TLS
    DB_TLS_REQUIRED,        // encrypted; the certificate is checked only against a CA file given
    DB_TLS_VERIFY_CA,       // encrypted; the server's certificate chain checked against caFile
    DB_TLS_VERIFY_IDENTITY, // as VERIFY_CA, and the host name checked against the certificate
};

constexpr size_t kTlsPathCapacity = 200; // a configuration value at most

// The TLS settings of the connection; the paths are empty when not given.
struct DbTls {
    DbTlsMode mode;
    char caFile[kTlsPathCapacity + 1];   // CA certificates the server's must chain to
    char certFile[kTlsPathCapacity + 1]; // client certificate, for logins that require one
    char keyFile[kTlsPathCapacity + 1];  // its private key
};

// Sets the TLS settings the next DbConnect uses; zero-initialised: UNSET.
void DbSetTls(const DbTls &tls);

// The cipher of the open connection, null when it is not encrypted.
const char *DbTlsCipher();

// The TLS protocol version of the open connection (e.g. "TLSv1.3"), null
// when it is not encrypted.
const char *DbTlsVersion();

// Initialises and connects the process-wide connection (latin1, timeouts,
// TLS, host, user, password, default database), switches autocommit off,
// sets the session settings that could cut or change a result to known
// values (no sql_select_limit, no sql_mode flags, ...) and opens
// the run's one read-only transaction on a consistent snapshot (repeatable
// read, whatever the server's default), so that every lookup of the run sees
// the same data. Returns 0 or the client library's (or server's) error
// number; the connection is closed again when the settings or the snapshot fail.
// With TLS required or stricter, a connection that is not encrypted fails
// with CR_SSL_CONNECTION_ERROR before any statement is sent.
int DbConnect(const char *user, const char *password, const char *host, const char *schema);

// Switches the open connection to reading texts in Unicode (utf8mb4), or
// back to latin1: while it reads Unicode, every fetch turns each text column
// of a row into its latin1 form (see db/unicode_text.h) and notes a
// character that has none, and every text value placed into a statement is
// sent in its UTF-8 form. Used when the installation keeps texts in columns
// that are not latin1, whose characters the server would otherwise silently
// turn into '?'. Returns 0 or the error number. DbConnect starts every
// connection in latin1.
int DbSetUnicodeTexts(bool unicode);

// Whether the connection reads Unicode texts.
bool DbReadsUnicodeTexts();

// The first character of a column of the cursor's current row that has no
// latin1 form and was delivered as '?'; null when the column had none (as
// always on a latin1 connection).
const DbUnmappedChar *DbUnmapped(const DbCursor *cursor, unsigned int column);

// Closes the connection (the server then ends the read transaction).
void DbDisconnect();

// Cuts the connection's traffic, from any thread: the statement in flight
// and every later one fail with a client error, so a run that must stop
// ends as a lost connection. A connection still being made fails as well,
// at once, whatever its connect timeout. The interrupt holds until
// DbClearInterrupt: every DbConnect after it fails too, so a run that was
// told to stop never goes on when the server answers again.
void DbInterrupt();

// Forgets an interrupt, for a new run in the same process.
void DbClearInterrupt();

// The client library's error text of the latest failed connect or statement
// of the calling thread, empty while there was none.
const char *DbErrorText();

// Sends the cursor's statement and stores its whole result. Returns 0 (also
// for a statement without result set), the library's error number when the
// statement failed, or -1 when storing the result failed.
int DbExecute(DbCursor *cursor);

// DbExecute that latches only client errors: a server error is returned
// (its text in DbErrorText) but left to the caller, for statements whose
// failure does not have to fail the run.
int DbExecuteForKeeping(DbCursor *cursor);

// Receives a result row by row as it arrives: first once with `row` null
// (the result's columns), then once per row with its fields and lengths.
typedef void (*DbRowHandler)(void *context, unsigned int columns, const MYSQL_FIELD *fields,
                             MYSQL_ROW row, const unsigned long *lengths);

// DbExecuteForKeeping that hands the rows to `handle` as the server sends
// them instead of storing the whole result first, so a large result is not
// held twice. The connection serves nothing else meanwhile. Returns 0, the
// library's error number when the statement failed, or -1 when it had no
// result or reading it failed (the rows handed so far are then incomplete).
int DbExecuteEachRow(const char *statement, DbRowHandler handle, void *context);

// Delivers the next stored row into *row. Returns 0, NO_MORE_ROWS (row slot
// untouched) or -1 (no result on the cursor, or the fetch failed).
int DbFetch(DbCursor *cursor, MYSQL_ROW *row);

// Releases the cursor's result. Returns 0, or -1 when it held none.
int DbFree(DbCursor *cursor);

// One value for a statement template: a text for %s (escaped for the
// connection before it is placed between the template's quotes) or a number
// for %ld.
struct StatementArg {
    StatementArg(const char *value) : text(value), number(0) {}
    StatementArg(long value) : text(nullptr), number(value) {}
    const char *text;
    long number;
};

// Formats `tmpl` with its values into `text`, of any length. Returns false,
// with `text` unspecified, when the template and the values disagree.
bool FormatStatementText(const char *tmpl, std::initializer_list<StatementArg> args,
                         std::string *text);

// Formats `tmpl` into the StatementBuffer. A statement that does not fit
// (2000 characters or more) ends the process with exit status 1 and no
// output; stdio buffers are flushed by the normal exit.
void FormatStatement(const char *tmpl, std::initializer_list<StatementArg> args);

// The statement convention in one call: format, point the cursor at the
// StatementBuffer, execute. Records the status in DbStatus and returns it.
// When a statement source is set (db/kept_rows.h), it may answer the
// statement instead, from rows kept in the process.
int RunStatement(DbCursor *cursor, const char *tmpl, std::initializer_list<StatementArg> args);

// RunStatement without asking the statement source: always sent.
int SendStatement(DbCursor *cursor, const char *tmpl, std::initializer_list<StatementArg> args);

// Number of rows in the cursor's stored result, 0 when it holds none.
uint64_t DbRowCount(const DbCursor *cursor);

// The client-side error number (2000 to 2999) of the first statement that
// found the connection unusable, or 0 while the connection is sound; one for
// every thread, as the connection is.
int DbLostConnection();

// The error text of that statement, empty while there was none.
const char *DbLostConnectionText();

// The server's error number of the calling thread's first statement that
// failed on the server, or 0 while every statement succeeded.
int DbFailedStatement();

// The error text of that statement, empty while there was none.
const char *DbFailedStatementText();

// Number of statements sent to the server since the process started.
long DbStatementsSent();

// Forgets a latched statement failure; called before every writer, since
// run control stops the run on one before the writer (the terminal), so that
// a writer's result tells of its own statements, before its walk and in it.
void ClearDbFailedStatement();

// For tests only: the process-wide connection handle.
MYSQL *DbConnectionHandle();

// For tests only: called with the statement's number (counting from 1) and
// text right before each statement is sent, with the connection's lock held,
// e.g. to kill the connection in mid-walk.
typedef void (*DbStatementHook)(long statementNumber, const char *statement);
void SetDbStatementHookForTests(DbStatementHook hook);
