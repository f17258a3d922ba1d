// The optional TLS entries of the configuration file: TLS (off, required,
// verify-ca or verify-identity), TLS_CA, TLS_CERT and TLS_KEY (paths). Read
// with the generator's rules by the generator and every tool that connects
// as it does, so that all of them use the same settings.
#pragma once

#include "db/db.h"

#include <string>

// The keys, in the order they are read.
constexpr const char *kTlsModeKey = "TLS";
constexpr const char *kTlsFileKeys[3] = {"TLS_CA", "TLS_CERT", "TLS_KEY"};

// What reading the TLS entries gave.
enum TlsEntriesRead {
    TLS_ENTRIES_READ,         // the settings are read (mode UNSET without a TLS entry)
    TLS_ENTRIES_FILE_PROBLEM, // the configuration file is unreadable or malformed
    TLS_MODE_INVALID,         // TLS's value is none of the four modes
    TLS_FILE_WITHOUT_MODE,    // a file entry while TLS is absent or off
    TLS_CA_MISSING,           // verify-ca or verify-identity without TLS_CA
    TLS_CERT_WITHOUT_KEY,     // TLS_CERT without TLS_KEY, or the other way round
    TLS_FILE_UNREADABLE,      // a file named cannot be read
};

// The details of a problem: the entry, its value and why the file cannot be
// read (the system's error text, or "not a regular file").
struct TlsEntriesProblem {
    const char *key;
    std::string value;
    const char *reason;
};

// Reads the TLS entries of the configuration file at `path` into *tls. Only
// an entry of the key itself counts: an entry with an empty section or a
// number reading 0 answers every lookup too. Every file named must be a
// readable regular file, so that a wrong path is found before connecting.
// *configStatus gets the status of the last ReadConfigValue; with
// TLS_ENTRIES_FILE_PROBLEM the caller reports the file as for any key.
TlsEntriesRead ReadTlsEntries(const char *path, DbTls *tls, int *configStatus,
                              TlsEntriesProblem *problem);

// The mode of a TLS value, as written in the file; false for any other text.
bool ParseTlsMode(const char *text, DbTlsMode *mode);

// A mode as written in the file ("unset" for UNSET).
const char *TlsModeName(DbTlsMode mode);

// A problem in one English line, for the tools' messages.
std::string DescribeTlsProblem(TlsEntriesRead read, const TlsEntriesProblem &problem);
