// The reads whose answers the installation run keeps for several jobs.
//
// MariaDB answers some SELECTs stopped by KILL QUERY (those whose plan
// fills a join buffer) with success and no rows: no error, no warning. An
// answer without rows is therefore asked for once more before any job
// relies on it; a statement that was stopped does not stop twice by
// chance, while one whose answer is empty stays empty.
#pragma once

#include "db/db.h"
#include "db/kept_rows.h"

#include <string>

// KeepRows, confirmed.
int KeepRowsConfirmed(const std::string &statement, unsigned int keyColumns, DbKeptRows *kept);

// DbExecuteEachRow, confirmed: after an answer without rows the statement is
// sent again, and the handler gets the columns once more.
int EachRowConfirmed(const std::string &statement, DbRowHandler handle, void *context);

// Whether a server error says something about the statement or the login
// that holds for every later statement of its kind (a missing grant, table
// or column), rather than about this execution (KILL QUERY, a timeout, a
// deadlock, a full temporary table): only then may it fail later requests
// without sending them.
bool LastingError(int error);
