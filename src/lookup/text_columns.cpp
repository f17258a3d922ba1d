/*
 * Matches the database's answer about non-latin1 text columns against the list of columns the
 * lookups read, and from that decides how the connection reads texts. FindNonLatin1Columns sends
 * one information_schema statement and keeps only the rows naming a listed column.
 * PrepareTextReading turns the result into a connection setting: byte-for-byte latin1 when nothing
 * matched, Unicode otherwise.
 */
#include "lookup/text_columns.h"

#include "db/db.h"
#include "db/kept_rows.h"

#include <strings.h>

// Table and column names as the statements spell them; FindReadColumn compares them without regard
// to case, so their spelling here need not match the server's.
const ReadColumn kReadColumns[] = {
    {"Orv301Asw", "AswNum", COLUMN_IDENTIFIES_BADGE, "AswNum"},
    {"Orv301Asw", "AswPnr", COLUMN_IDENTIFIES_BADGE, "AswNum"},
    {"Orv301Asw", "AswBkl", COLUMN_IDENTIFIES_BADGE, "AswNum"},
    {"Orv301Asw", "AswBk2", COLUMN_IDENTIFIES_BADGE, "AswNum"},
    {"Orv301Asw", "AswPin", COLUMN_IDENTIFIES_BADGE, "AswNum", "PIN"},
    {"Orv301Asw", "AswSal", COLUMN_IDENTIFIES_BADGE, "AswNum"},
    {"Orv113Awv", "AwvSto", COLUMN_IDENTIFIES_BADGE, "AwvNum"},
    {"Orv301Asw", "AswGrp", COLUMN_OTHER, "AswNum"},
    {"Orv301Asw", "AswAan", COLUMN_OTHER, "AswNum"},
    {"Orv301Asw", "AswAtp", COLUMN_OTHER, "AswNum"},
    {"Orv301Asw", "AswSpr", COLUMN_OTHER, "AswNum"},
    {"Orv1140Trm", "TRMMOD", COLUMN_TERMINAL, "TrmNam"},
    {"Orv1140Trm", "TRMSAL", COLUMN_TERMINAL, "TrmNam"},
    {"MGSST35P", "M35BKL", COLUMN_ACCESS_ITEM, "M35TRM"},
    {"MGSST35P", "M35LES", COLUMN_ACCESS_ITEM, "M35TRM"},
    {"Orv301Awb", "AWBZUV", COLUMN_OTHER, "AWBASW"},
    {"Orv401Zls", "ZlsLes", COLUMN_OTHER, "ZlsTrm"},
    {"Orv401Zls", "ZlsZko", COLUMN_OTHER, "ZlsTrm"},
    {"O2002TSW", "TswW01", COLUMN_OTHER, "TSWIDN"},
    {"O2002TSW", "TswW02", COLUMN_TEXT, "TSWIDN"},
    {"O2002TSW", "TswW03", COLUMN_TEXT, "TSWIDN"},
    {"O2002TSW", "TswW04", COLUMN_TEXT, "TSWIDN"},
    {"O2002TSW", "TswW05", COLUMN_TEXT, "TSWIDN"},
    {"O2002TSW", "TswW06", COLUMN_TEXT, "TSWIDN"},
    {"O2002TSW", "TswW07", COLUMN_TEXT, "TSWIDN"},
    {"O2002TSW", "TswW08", COLUMN_TEXT, "TSWIDN"},
    {"O2002TSW", "TswW09", COLUMN_TEXT, "TSWIDN"},
    {"O2002TSW", "TswW10", COLUMN_TEXT, "TSWIDN"},
    {"O2002TSW", "TswW11", COLUMN_TEXT, "TSWIDN"},
    {"O2002TSW", "TswW12", COLUMN_TEXT, "TSWIDN"},
    {"O2002TSW", "TswW13", COLUMN_TEXT, "TSWIDN"},
    {"O2002TSW", "TswW14", COLUMN_TEXT, "TSWIDN"},
    {"O2002TSW", "TswW15", COLUMN_TEXT, "TSWIDN"},
    {"O2002TSW", "TswW16", COLUMN_TEXT, "TSWIDN"},
    {"O2002TSW", "TswF01", COLUMN_TEXT, "TSWIDN"},
    {"O2002TSW", "TswF02", COLUMN_TEXT, "TSWIDN"},
    {"O2002TSW", "TswF03", COLUMN_TEXT, "TSWIDN"},
    {"O2002TSW", "TswF04", COLUMN_TEXT, "TSWIDN"},
    {"O2002TSW", "TswF05", COLUMN_TEXT, "TSWIDN"},
    {"O2002TSW", "TswF06", COLUMN_TEXT, "TSWIDN"},
    {"O2002TSW", "TswF07", COLUMN_TEXT, "TSWIDN"},
    {"O2002TSW", "TswF08", COLUMN_TEXT, "TSWIDN"},
    {"O2002TSW", "TswF09", COLUMN_TEXT, "TSWIDN"},
    {"O2002TSW", "TswF10", COLUMN_TEXT, "TSWIDN"},
    {"Orv113Sto", "StoKtx", COLUMN_TEXT, "StoNum"},
    {"Orv119Msd", "MsdTxt", COLUMN_TEXT, "MsdSal"},
    {"Orv119Msd", "MsdLfd", COLUMN_OTHER, "MsdSal"},
    {"Orv119Msd", "MsdSpl", COLUMN_OTHER, "MsdSal"},
    {"Orv102Whl", "FtxT50", COLUMN_TEXT, "FtxWhl"},
    {"Orv102Whl", "FTXT10", COLUMN_OTHER, "FtxWhl"},
};

namespace {

// Every text column of the tables read that is not latin1; the client picks
// the read ones, as letter case of names is the server's matter.
constexpr char kCharacterSetStatement[] =
    "SELECT TABLE_NAME, COLUMN_NAME, CHARACTER_SET_NAME FROM information_schema.COLUMNS "
    "WHERE TABLE_SCHEMA = 'Orvadat' AND CHARACTER_SET_NAME <> 'latin1' AND TABLE_NAME IN "
    "('Orv301Asw', 'Orv113Awv', 'Orv1140Trm', 'MGSST35P', 'Orv301Awb', 'Orv401Zls', "
    "'O2002TSW', 'Orv113Sto', 'Orv119Msd', 'Orv102Whl')";

// Returns the first entry whose table and column both match, or null for a column of a listed
// table that no lookup reads.
const ReadColumn *FindReadColumn(const char *table, const char *column) {
    for (const ReadColumn &read : kReadColumns) {
        if (strcasecmp(read.table, table) == 0 && strcasecmp(read.column, column) == 0) {
            return &read;
        }
    }
    return nullptr;
}

} // namespace

// Clearing first means an error return leaves the list empty rather than holding results from an
// earlier call.
int FindNonLatin1Columns(std::vector<NonLatin1Column> *found) {
    found->clear();
    DbKeptRows rows;
    // The rows are kept in full before they are looked at, so no cursor stays open while the loop
    // runs.
    int status = KeepRows(kCharacterSetStatement, 0, &rows);
    if (status != 0) {
        return status;
    }
    for (size_t row = 0; row < rows.rowCount; ++row) {
        const char *table = KeptField(rows, row, 0);
        const char *column = KeptField(rows, row, 1);
        const char *characterSet = KeptField(rows, row, 2);
        // A row missing any of its three names cannot be matched and is passed over.
        if (table == nullptr || column == nullptr || characterSet == nullptr) {
            continue;
        }
        // The statement returns every non-latin1 column of the listed tables; only the ones some
        // lookup reads are recorded.
        const ReadColumn *read = FindReadColumn(table, column);
        if (read != nullptr) {
            found->push_back({read, characterSet});
        }
    }
    return 0;
}

// Must run after the connection is made, as it sends a statement and may change the connection's
// text reading.
int PrepareTextReading() {
    std::vector<NonLatin1Column> found;
    int status = FindNonLatin1Columns(&found);
    // All read columns are latin1: Unicode reading is switched off only if it is on, so an
    // unchanged connection sends nothing more.
    if (status == 0 && found.empty()) {
        return DbReadsUnicodeTexts() ? DbSetUnicodeTexts(false) : 0;
    }
    // Reached on a non-latin1 column or a failed lookup; a lost connection is reported instead of
    // trying to switch it.
    if (DbLostConnection() != 0) {
        return DbLostConnection();
    }
    // A failed character-set lookup also ends here, so reading falls back to Unicode.
    return DbSetUnicodeTexts(true);
}
