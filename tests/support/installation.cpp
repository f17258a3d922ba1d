/*
 * Builds the scratch installation's configuration and runs the generator inside it. Each entry is
 * a heading line followed by a numbered line with its value encrypted using kConfigKey, and the
 * Installation writes such texts to its configuration path with mode 0600.
 */
#include "support/installation.h"

#include "run/password.h"
#include "support/test_db.h"

#include <sys/stat.h>

#include <stdexcept>

std::string ConfigEntry(int number, const std::string &key, const std::string &plainValue) {
    char encrypted[512];
    // A negative result counts as failure; the encrypted text must fit into 512 bytes.
    if (EncryptPassword(plainValue.c_str(), encrypted, sizeof encrypted, kConfigKey) < 0) {
        throw std::runtime_error("value too long to encrypt: " + plainValue);
    }
    // For example, ConfigEntry(2, "PASS", "x") gives "PRELUXA;DB;\n2;PASS;" followed by the
    // encryption of "x" and a newline.
    return "PRELUXA;DB;\n" + std::to_string(number) + ";" + key + ";" + encrypted + "\n";
}

Installation::Installation()
    : workDir_(dir_ / "srv/work"), configPath_(dir_ / "files/querandol.ini") {
    MakeDirs(workDir_);
    MakeDirs(dir_ / "files");
}

std::string LoginText(const std::string &login, const std::string &password,
                      const std::string &host, const std::string &schemaValue) {
    return ConfigEntry(1, "LOGIN", login) + ConfigEntry(2, "PASS", password) +
           ConfigEntry(3, "NET8", host) + ConfigEntry(4, "SCHEMA", schemaValue);
}

std::string TestLoginText(const std::string &entries) {
    // Callers' entries follow entries 1 to 4.
    return LoginText(kReadOnlyUser, kReadOnlyPassword, "localhost", "orvadat.") + entries;
}

void Installation::WriteLogin(const std::string &login, const std::string &password,
                              const std::string &host, const std::string &schemaValue) {
    WriteConfigText(LoginText(login, password, host, schemaValue));
}

void Installation::WriteTestLogin() {
    WriteConfigText(TestLoginText());
}

void Installation::WriteConfigText(const std::string &text) {
    // WriteBytes truncates, so this replaces any earlier configuration.
    WriteBytes(configPath_, text);
    // The mode preluxa-ini gives it, whatever the umask.
    if (chmod(configPath_.c_str(), 0600) != 0) {
        throw std::runtime_error("cannot chmod " + configPath_);
    }
}

ProgramResult Installation::Run(const std::vector<std::string> &args,
                                const std::vector<std::string> &environment) const {
    return RunProgram(PRELUXA_BINARY, args, workDir_, "", environment);
}
