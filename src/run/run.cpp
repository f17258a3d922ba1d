#include "run/run.h"

#include "common/console.h"
#include "common/records.h"
#include "common/run_state.h"
#include "common/text.h"
#include "db/db.h"
#include "lookup/terminal.h"
#include "lookup/text_columns.h"
#include "run/config.h"
#include "run/download_file.h"
#include "run/login.h"
#include "run/tls_entries.h"
#include "run/writer_dispatch.h"
#include "writers/download_output.h"

#include <errmsg.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

constexpr size_t kDnlFunctionCapacity = 19;
constexpr size_t kTerminalNameCapacity = 255;
constexpr size_t kDownloadPathCapacity = 199;

thread_local char DnlFunction[kDnlFunctionCapacity + 1];
thread_local char DownloadPath[kDownloadPathCapacity + 1];
thread_local TerminalRecord Terminal;
char UserName[kLoginCapacity + 1];
char Password[kLoginCapacity + 1];
char Host[kLoginCapacity + 1];
char SchemaName[kSchemaValueCapacity + 1];
DbTls Tls;

// The help text of "preluxa --help". It is ASCII only, so it reads the same
// whatever the locale's character set (UTF-8 or Windows-1252), unlike the
// German console text, whose Windows-1252 bytes the terminal managers expect.
constexpr char kHelp[] =
    "usage: preluxa FUNCTION TERMINAL PATH MODE [/d]\n"
    "       preluxa --help | --version\n"
    "\n"
    "Builds the download file of one terminal from the installation's database and\n"
    "writes it to PATH. The database login comes from ../../files/querandol.ini,\n"
    "seen from the working directory (see preluxa-ini).\n"
    "\n"
    "  FUNCTION   the file to build, in any letter case: MGDNL17P, MGDNL18P,\n"
    "             MGDNL31P, MGDNL60P or IDSTAMM\n"
    "  TERMINAL   the terminal's name as stored in the database\n"
    "  PATH       the download file; a relative path is taken from the working\n"
    "             directory\n"
    "  MODE       1 creates the file anew, anything else appends to it\n"
    "  /d         diagnostics for every badge (only as the fifth argument)\n"
    "  --help     show this help and exit\n"
    "  --version  show the version and exit\n"
    "\n"
    "--help and --version count only as the one and only argument; any other call\n"
    "with fewer than four arguments prints the usage block in German.\n"
    "Messages are German, in Windows-1252, on standard output.\n"
    "\n"
    "Exit status: 0 the file was built and may be sent; 255 it was not built (a\n"
    "message says why); 1 a statement did not fit the statement buffer.\n";

void PrintUsage(int parameterCount) {
    ConsolePrintf("Anzahl Parameter(mind. 4) unterschritten! AnzParam: %d", parameterCount);
    ConsolePrintf("Aufruf: PRELUXA [Param1] [Param2] [Param3] [Param4] /d \n");
    ConsolePrintf("Param1: DNL-Funktion\n");
    ConsolePrintf("Param2: Terminal-Name\n");
    ConsolePrintf("Param3: Pfad der DNL-Datei\n");
    ConsolePrintf("Param4: 1: neu 0: dran h\xE4"
                "ngen\n");
}

// A descriptor 0, 1 or 2 that the caller left closed would be taken by the
// next file or socket the run opens, and console text would go into it.
void OpenMissingStandardDescriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
            // The lowest free descriptor, so this one.
            open("/dev/null", O_RDWR);
        }
    }
}

// An extra line on standard error with the reason behind a console message;
// standard output keeps its bytes.
void PrintReason(const char *what, const char *reason) {
    std::fflush(ConsoleOut());
    std::fprintf(ConsoleErr(), "preluxa: %s: %s\n", what, reason);
}

// Parameters longer than their buffers are refused, never cut: a cut terminal
// name or path would build the wrong file.
bool CheckParameterLength(int position, const char *value, size_t capacity) {
    size_t length = std::strlen(value);
    if (length <= capacity) {
        return true;
    }
    ConsolePrintf("Param%d zu lang: %zu Zeichen, hoechstens %zu erlaubt!\n", position, length,
                capacity);
    return false;
}

// Reports a configuration file that cannot be read or is malformed. Returns
// true when `status` is neither.
bool ConfigReadable(int status) {
    if (status == CONFIG_UNREADABLE) {
        ConsolePrintf("Konfigurationsdatei %s nicht lesbar: %s!\n", kConfigPath, ConfigErrorReason);
        return false;
    }
    if (status == CONFIG_MALFORMED) {
        ConsolePrintf("Konfigurationsdatei %s fehlerhaft (Zeile %d)!\n", kConfigPath,
                    ConfigErrorLine);
        return false;
    }
    return true;
}

// Reads one configuration key into `target`. Returns false (message printed)
// for an unreadable or malformed file or a value that does not fit.
bool ReadLoginValue(const char *key, char *target, size_t capacity) {
    if (!ConfigReadable(ReadConfigValue("", key, 0, kConfigPath))) {
        return false;
    }
    if (!CopyText(target, capacity + 1, ConfigValue)) {
        ConsolePrintf("Konfigurationswert %s zu lang: %zu Zeichen, hoechstens %zu erlaubt!\n", key,
                    std::strlen(ConfigValue), capacity);
        return false;
    }
    return true;
}

bool ReadLogin() {
    char schemaValue[kSchemaValueCapacity + 1] = {};
    if (!ReadLoginValue("LOGIN", UserName, kLoginCapacity) ||
        !ReadLoginValue("PASS", Password, kLoginCapacity) ||
        !ReadLoginValue("NET8", Host, kLoginCapacity) ||
        !ReadLoginValue("SCHEMA", schemaValue, kSchemaValueCapacity)) {
        return false;
    }
    SchemaNameFromValue(schemaValue, SchemaName);
    return true;
}

// Reads the optional timeout entries; an absent one keeps the default.
// Returns false (message printed) for a value that is not a whole number of
// seconds in range.
bool ReadTimeouts(DbTimeouts *timeouts) {
    *timeouts = kDefaultDbTimeouts;
    for (const TimeoutEntry &entry : kTimeoutEntries) {
        int status;
        TimeoutEntryRead read = ReadTimeoutEntry(entry, kConfigPath, timeouts, &status);
        if (!ConfigReadable(status)) {
            return false;
        }
        if (read == TIMEOUT_INVALID) {
            ConsolePrintf("Konfigurationswert %s ungueltig: %s (%u bis %u Sekunden)!\n", entry.key,
                        ConfigValue, kShortestTimeout, kLongestTimeout);
            return false;
        }
    }
    return true;
}

// Reads the optional TLS entries. Returns false (message printed) for a
// value the generator cannot use; a file named that cannot be read is found
// here, before connecting.
bool ReadTls() {
    int status;
    TlsEntriesProblem problem;
    TlsEntriesRead read = ReadTlsEntries(kConfigPath, &Tls, &status, &problem);
    switch (read) {
    case TLS_ENTRIES_READ:
        return true;
    case TLS_ENTRIES_FILE_PROBLEM:
        return ConfigReadable(status);
    case TLS_MODE_INVALID:
        ConsolePrintf("Konfigurationswert TLS ungueltig: %s (off, required, verify-ca oder "
                    "verify-identity)!\n",
                    problem.value.c_str());
        break;
    case TLS_FILE_WITHOUT_MODE:
        ConsolePrintf("Konfigurationswert %s ohne TLS=required, verify-ca oder verify-identity!\n",
                    problem.key);
        break;
    case TLS_CA_MISSING:
        ConsolePrintf("Konfigurationswert TLS_CA fehlt: TLS=%s pr\xFC"
                    "ft das Zertifikat des Servers damit!\n",
                    problem.value.c_str());
        break;
    case TLS_CERT_WITHOUT_KEY:
        ConsolePrintf("Konfigurationswert %s ohne %s: Zertifikat und Schl\xFC"
                    "ssel nur zusammen!\n",
                    problem.key,
                    std::strcmp(problem.key, "TLS_CERT") == 0 ? "TLS_KEY" : "TLS_CERT");
        break;
    case TLS_FILE_UNREADABLE:
        ConsolePrintf("TLS-Datei %s (%s) nicht lesbar: %s!\n", problem.value.c_str(), problem.key,
                    problem.reason);
        break;
    }
    return false;
}

// Looks the terminal up before the download file is touched. Returns false
// (message printed) when the run cannot build a right file for it.
bool FindTerminal() {
    int status = LookupTerminal(&Terminal);
    if (status == TERMINAL_FIELD_TOO_LONG) {
        return false;
    }
    if (DbLostConnection() != 0) {
        ConsolePrintf("Verbindung zur Datenbank verloren! SQLCode:%d\n", DbLostConnection());
        PrintReason("database", DbLostConnectionText());
        return false;
    }
    if (DbFailedStatement() != 0) {
        // Without the terminal's assignments the walk could take the wrong
        // badges.
        ConsolePrintf("Terminal %s konnte nicht gelesen werden! SQLCode:%d\n", Terminal.TrmNam,
                    DbFailedStatement());
        PrintReason("database", DbFailedStatementText());
        return false;
    }
    if (status == TERMINAL_NOT_FOUND) {
        ConsolePrintf("Terminal %s nicht gefunden!\n", Terminal.TrmNam);
        return false;
    }
    return true;
}

int RunWithConnection(bool newFile) {
    UpperCaseInPlace(DnlFunction);
    ConsolePrintf("Mit Datenbank verbunden! Schema: %s\n", SchemaName);

    if (!FindTerminal()) {
        return -1;
    }

    DownloadFile = OpenDownloadFile(DownloadPath, newFile);
    if (DownloadFile == nullptr) {
        return -1;
    }

    int exitStatus = 0;
    if (CallWriter(DnlFunction, DownloadPath, &Terminal) == 0) {
        ConsolePrintf("Programmabbruch: Fehler bei Erstellung der Datei %s!\n", DnlFunction);
        exitStatus = -1;
        if (DbLostConnection() != 0) {
            PrintReason("database", DbLostConnectionText());
        } else if (DbFailedStatement() != 0) {
            PrintReason("database", DbFailedStatementText());
        }
    }

    // A write error (a full disk, say) means the file is incomplete.
    if (!CloseDownloadFile(DownloadFile, DownloadPath, DownloadWriteFailed())) {
        exitStatus = -1;
    }
    DownloadFile = nullptr;
    return exitStatus;
}

bool ReadLoginAndTimeouts(DbTimeouts *timeouts) {
    std::memset(UserName, 0, sizeof UserName);
    std::memset(Password, 0, sizeof Password);
    std::memset(Host, 0, sizeof Host);
    std::memset(SchemaName, 0, sizeof SchemaName);
    if (!ReadLogin() || !ReadTimeouts(timeouts) || !ReadTls()) {
        return false;
    }
    // Without a login the client library would connect as the operating
    // system user, which may have far more rights than the read-only login.
    if (UserName[0] == '\0') {
        ConsolePrintf("Kein Datenbank-Login (LOGIN) in %s gefunden!\n", kConfigPath);
        return false;
    }
    return true;
}

} // namespace

int RunGenerator(int argc, char **argv) {
    OpenMissingStandardDescriptors();
    int parameterCount = argc - 1;
    // Recognised only alone, so every call with fewer than four parameters
    // that a terminal manager makes still gets the usage block.
    if (parameterCount == 1 && std::strcmp(argv[1], "--version") == 0) {
        ConsolePrintf("preluxa %s\n", PRELUXA_VERSION);
        return 0;
    }
    if (parameterCount == 1 && std::strcmp(argv[1], "--help") == 0) {
        std::fputs(kHelp, stdout);
        return 0;
    }
    if (parameterCount < 4) {
        PrintUsage(parameterCount);
        return -1;
    }
    if (!CheckParameterLength(1, argv[1], kDnlFunctionCapacity) ||
        !CheckParameterLength(2, argv[2], kTerminalNameCapacity) ||
        !CheckParameterLength(3, argv[3], kDownloadPathCapacity)) {
        return -1;
    }

    std::memset(&Terminal, 0, sizeof Terminal);
    CopyText(DnlFunction, sizeof DnlFunction, argv[1]);
    CopyText(Terminal.TrmNam, sizeof Terminal.TrmNam, argv[2]);
    CopyText(DownloadPath, sizeof DownloadPath, argv[3]);

    // A name that selects no writer is refused before anything is touched;
    // otherwise the run would truncate the file and report success.
    char upperFunction[kDnlFunctionCapacity + 1];
    CopyText(upperFunction, sizeof upperFunction, DnlFunction);
    UpperCaseInPlace(upperFunction);
    if (!IsDnlFunction(upperFunction)) {
        ConsolePrintf("Unbekannte DNL-Funktion: %s\n", argv[1]);
        return -1;
    }

    bool newFile = argv[4][0] == '1';
    VerboseMode = (parameterCount == 5 && std::strcmp(argv[5], "/d") == 0) ? 1 : 0;

    if (ConnectForRun() != 0) {
        return -1;
    }
    int exitStatus = RunWithConnection(newFile);
    DbDisconnect();
    return exitStatus;
}

int ConnectForRun() {
    DbTimeouts timeouts;
    if (!ReadLoginAndTimeouts(&timeouts)) {
        return -1;
    }
    DbSetTimeouts(timeouts);
    DbSetTls(Tls);
    int connectStatus = DbConnect(UserName, Password, Host, SchemaName);
    if (connectStatus == 0) {
        // A connection that fails here is as unusable as one never made.
        connectStatus = PrepareTextReading();
        if (connectStatus != 0) {
            DbDisconnect();
        }
    }
    if (connectStatus != 0) {
        ConsolePrintf("DB-Connect-Error: %d!", connectStatus);
        // The password is never echoed in clear.
        ConsolePrintf("Name:%s Pwd:%s Net:%s Schema:%s\n", UserName, Password[0] != '\0' ? "***" : "",
                    Host, SchemaName);
        // Never retried without TLS: the configuration asks for it.
        if (connectStatus == CR_SSL_CONNECTION_ERROR && Tls.mode >= DB_TLS_REQUIRED) {
            ConsolePrintf("Keine verschl\xFC"
                        "sselte Verbindung zur Datenbank m\xF6"
                        "glich (TLS=%s)!\n",
                        TlsModeName(Tls.mode));
        }
        PrintReason("database", DbErrorText());
        return -1;
    }
    return 0;
}

const char *RunSchemaName() {
    return SchemaName;
}

int RunDownloadJob(const char *dnlFunction, const char *terminalName, const char *downloadPath,
                   bool newFile) {
    std::memset(&Terminal, 0, sizeof Terminal);
    if (!CopyText(DnlFunction, sizeof DnlFunction, dnlFunction) ||
        !CopyText(Terminal.TrmNam, sizeof Terminal.TrmNam, terminalName) ||
        !CopyText(DownloadPath, sizeof DownloadPath, downloadPath)) {
        return -1;
    }
    VerboseMode = 0;
    // A failure latched by the job before belongs to that job.
    ClearDbFailedStatement();
    return RunWithConnection(newFile);
}
