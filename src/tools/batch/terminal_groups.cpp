/*
 * Builds one statement that answers a keyed statement for several terminals at once, and splits
 * its rows back into each terminal's rows. Every result row holds the badge number, then one
 * condition column per terminal, then the template's columns. IsTerminalRow reads a terminal's
 * condition column. TerminalRowTypes and AppendTerminalRow both drop the condition columns, so a
 * rows table started with TerminalRowTypes receives rows shaped like the terminal's own
 * statement's.
 */
#include "tools/batch/terminal_groups.h"

#include <cstring>

bool FormatTerminalGroupStatement(const TerminalGroupParts &parts,
                                  const std::vector<std::string> &terminals, bool countOnly,
                                  std::string *text) {
    std::string head, middle, tail;
    if (terminals.empty() || !FormatStatementText(parts.head.c_str(), {}, &head) ||
        !FormatStatementText(parts.middle.c_str(), {}, &middle) ||
        !FormatStatementText(parts.tail.c_str(), {}, &tail)) {
        return false;
    }
    // Whether a badge has a row for each terminal is all a count asks: one
    // row per badge, each terminal's column the largest of its condition's
    // values, instead of one row per badge and terminal.
    const bool grouped = countOnly && parts.groupable;
    if (grouped) {
        const std::string key = std::string(" ") + kKeyColumn + ",";
        // Keeps everything before the last " DISTINCT" plus key-length characters of head, so head
        // must end in that shape; that tail becomes the bare key column.
        const size_t distinct = head.size() - key.size() - std::strlen(" DISTINCT");
        head.replace(distinct, head.size() - distinct, key);
    }
    std::string columns, any;
    for (const std::string &terminal : terminals) {
        std::string condition;
        if (!FormatStatementText(parts.condition.c_str(), {terminal.c_str()}, &condition)) {
            return false;
        }
        // With two ungrouped terminals, columns reads " (c1), (c2)," and any reads "(c1 OR c2",
        // which is closed by ")" after middle.
        columns += (grouped ? " MAX(" : " (") + condition + "),";
        any += (any.empty() ? "(" : " OR ") + condition;
    }
    *text = head + columns + middle + any + ")" + tail;
    if (grouped) {
        *text += std::string(" GROUP BY ") + kKeyColumn;
    }
    return true;
}

bool IsTerminalRow(MYSQL_ROW row, const unsigned long *lengths, unsigned int position) {
    const char *condition = row[1 + position];
    // A 0 or a NULL condition means the row is not this terminal's.
    return condition != nullptr && lengths[1 + position] == 1 && condition[0] == '1';
}

void AppendTerminalRow(DbKeptRows *rows, unsigned int terminals, unsigned int columns,
                       MYSQL_ROW row, const unsigned long *lengths) {
    // The last condition's place, just before the template's columns, takes
    // the badge number.
    thread_local std::vector<const char *> fields;
    thread_local std::vector<unsigned long> fieldLengths;
    // Copying from index `terminals` starts at the last condition, which row[0] then overwrites:
    // with 3 terminals and 6 columns, badge,c1,c2,c3,t1,t2 becomes badge,t1,t2.
    fields.assign(row + terminals, row + columns);
    fieldLengths.assign(lengths + terminals, lengths + columns);
    fields[0] = row[0];
    fieldLengths[0] = lengths[0];
    AppendKeptRow(rows, fields.data(), fieldLengths.data());
}

std::vector<bool> TerminalRowTypes(unsigned int terminals, unsigned int columns,
                                   const MYSQL_FIELD *fields) {
    std::vector<bool> binary;
    for (unsigned int column = 0; column < columns; ++column) {
        // Skips indexes 1 to `terminals`, the condition columns, matching what AppendTerminalRow
        // keeps.
        if (column == 0 || column > terminals) {
            binary.push_back(fields[column].charsetnr == kBinaryCharacterSet);
        }
    }
    return binary;
}
