// The run sequence of the generator: parameters, configuration, connection,
// download file, terminal, writer, exit status.
#pragma once

// Path of the configuration file, relative to the working directory.
inline constexpr const char *kConfigPath = "../../files/querandol.ini";

// Runs the generator for a command line and returns the process exit status:
// 0 when the file was built, -1 when it was not (a statement that does not fit
// the statement buffer ends the process with 1 before this returns).
int RunGenerator(int argc, char **argv);

// The steps of a run, for a program that builds many files on one connection
// (preluxa-batch's installation run). Each prints what the generator prints
// at that step.

// Reads the login and the timeouts from the configuration file and connects:
// the connection, its read-only snapshot and "DB-Connect-Error: ..." on
// failure. Returns 0 when connected, else -1.
int ConnectForRun();

// The schema name of the connection ConnectForRun made.
const char *RunSchemaName();

// Builds one download file on the open connection, as a generator run with
// these parameters does once connected ("Mit Datenbank verbunden! ...", the
// terminal, the file, the writer). The parameters must be ones the
// generator accepts (a known function, lengths within its limits). Returns 0
// when the file was built, else -1.
int RunDownloadJob(const char *dnlFunction, const char *terminalName, const char *downloadPath,
                   bool newFile);
