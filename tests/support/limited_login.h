// A login of a test's own that lacks SELECT on one table the generator
// reads, so that the statements on that table fail on the server (1142, or
// 1143 for a column).
#pragma once

#include <string>

// Every table the generator reads.
inline constexpr const char *kGeneratorTables[] = {
    "Orv301Asw", "Orv113Awv", "Orv113Sto", "Orv115Tfz", "Orv1140Trm", "MGSST35P",
    "Orv301Awb", "Orv401Zls", "O2002TSW",  "Orv119Msd", "Orv102Whl"};

class LimitedLogin {
  public:
    // Creates `user` anew (dropped first, if it exists) with SELECT on every
    // table of kGeneratorTables but `deniedTable`; of that one it may read
    // only `readableColumns` (a column list such as "A, B"; none when empty).
    LimitedLogin(const std::string &user, const std::string &deniedTable,
                 const std::string &readableColumns = "");
    // Drops the login.
    ~LimitedLogin();
    LimitedLogin(const LimitedLogin &) = delete;
    LimitedLogin &operator=(const LimitedLogin &) = delete;

    const std::string &user() const {
        return user_;
    }
    static constexpr const char *kPassword = "limited";

  private:
    std::string user_;
};
