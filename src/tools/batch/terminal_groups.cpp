#include "tools/batch/terminal_groups.h"

bool FormatTerminalGroupStatement(const TerminalGroupParts &parts,
                                  const std::vector<std::string> &terminals, std::string *text) {
    std::string head, middle, tail;
    if (terminals.empty() || !FormatStatementText(parts.head.c_str(), {}, &head) ||
        !FormatStatementText(parts.middle.c_str(), {}, &middle) ||
        !FormatStatementText(parts.tail.c_str(), {}, &tail)) {
        return false;
    }
    std::string columns, any;
    for (const std::string &terminal : terminals) {
        std::string condition;
        if (!FormatStatementText(parts.condition.c_str(), {terminal.c_str()}, &condition)) {
            return false;
        }
        columns += " (" + condition + "),";
        any += (any.empty() ? "(" : " OR ") + condition;
    }
    *text = head + columns + middle + any + ")" + tail;
    return true;
}

void TakeTerminalRows(const DbKeptRows &joint, unsigned int terminals, unsigned int position,
                      DbKeptRows *rows) {
    ReleaseKeptRows(rows);
    if (joint.columns < 1 + terminals || position >= terminals) {
        return;
    }
    const unsigned int flag = 1 + position;
    rows->columns = joint.columns - terminals;
    rows->keyColumns = 1;
    rows->binary.push_back(joint.binary[0]);
    rows->binary.insert(rows->binary.end(), joint.binary.begin() + 1 + terminals,
                        joint.binary.end());
    for (size_t row = 0; row < joint.rowCount; ++row) {
        const uint32_t *lengths = joint.lengths.data() + row * joint.columns;
        const char *field = joint.bytes.data() + joint.rowStart[row];
        for (unsigned int column = 0; column < flag; ++column) {
            if (lengths[column] != kKeptNull) {
                field += lengths[column] + 1;
            }
        }
        if (lengths[flag] != 1 || field[0] != '1') {
            continue;
        }
        rows->rowStart.push_back(rows->bytes.size());
        field = joint.bytes.data() + joint.rowStart[row];
        for (unsigned int column = 0; column < joint.columns; ++column) {
            const uint32_t length = lengths[column];
            const bool kept = column == 0 || column > terminals;
            if (kept) {
                rows->lengths.push_back(length);
            }
            if (length == kKeptNull) {
                continue;
            }
            if (kept) {
                rows->bytes.insert(rows->bytes.end(), field, field + length + 1);
            }
            field += length + 1;
        }
    }
    rows->rowCount = rows->rowStart.size();
    rows->rowStart.push_back(rows->bytes.size());
}
