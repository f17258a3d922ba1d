#include "tools/view/view_diff.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <map>
#include <set>
#include <string_view>
#include <utility>

namespace {

// What a field is to the comparison.
enum FieldRole {
    ROLE_KEY,      // AswNum: the badge the record belongs to
    ROLE_PLAIN,    // compared by its values
    ROLE_CONSTANT, // the same in every record (Constant, FixedCode, AswNum2): shown only if changed
    ROLE_COVERED,  // a reader number whose booking class field tells more: never shown
    ROLE_CLASS,    // a booking class: gained and lost
};

struct ComparedField {
    std::string name;
    FieldRole role;
    std::string reader; // "03" for ReaderClass03; empty for M35BKL
};

struct Layout {
    std::vector<ComparedField> fields;
    int accessFlag = -1; // index of AccessFlag, -1 without one
    AccessUnit unit = ACCESS_NONE;
};

// The number behind a field name ("03" of "ReaderClass03"), empty without one.
std::string FieldNumber(const std::string &name) {
    size_t end = name.find_last_not_of("0123456789");
    return end == std::string::npos ? name : name.substr(end + 1);
}

bool HasField(const FileType &type, const std::string &name) {
    for (const NamedField &field : type.fields) {
        if (field.name == name) {
            return true;
        }
    }
    return false;
}

Layout LayoutOf(const FileType &type) {
    Layout layout;
    for (size_t i = 0; i < type.fields.size(); ++i) {
        const std::string &name = type.fields[i].name;
        ComparedField field{name, ROLE_PLAIN, ""};
        if (i == 0) {
            field.role = ROLE_KEY;
        } else if (name == "AswNum2" || name == "Constant" || name == "FixedCode") {
            field.role = ROLE_CONSTANT;
        } else if (name.starts_with("ReaderClass")) {
            field.role = ROLE_CLASS;
            field.reader = FieldNumber(name);
            layout.unit = ACCESS_READERS;
        } else if (name.starts_with("Reader") &&
                   HasField(type, "ReaderClass" + FieldNumber(name))) {
            field.role = ROLE_COVERED;
        } else if (name == "M35BKL") {
            field.role = ROLE_CLASS;
            if (layout.unit == ACCESS_NONE) {
                layout.unit = ACCESS_TERMINAL;
            }
        } else if (name == "AccessFlag") {
            layout.accessFlag = static_cast<int>(i);
        }
        layout.fields.push_back(field);
    }
    return layout;
}

std::string TrimRight(const std::string &text) {
    size_t end = text.find_last_not_of(' ');
    return end == std::string::npos ? std::string() : text.substr(0, end + 1);
}

bool IsBlank(const std::string &text) {
    return text.find_first_not_of(' ') == std::string::npos;
}

typedef std::set<std::string> Values;
typedef std::set<AccessEntry> AccessEntries;

// All records of one badge.
struct Badge {
    std::vector<DecodedRecord> records; // sorted, so that their order in the file does not count
    // Per field, the values of all records; for a booking-class field the
    // classes of the records with AccessFlag 1 only, without blanks.
    std::vector<Values> values;
    // Per booking-class field, the classes of records without access (an
    // IDSTAMM line without access carries the badge's own booking class).
    std::vector<Values> otherClasses;
    AccessEntries access; // what its records with AccessFlag 1 grant
};

std::map<std::string, Badge> GroupByBadge(const Layout &layout,
                                          const std::vector<DecodedRecord> &records) {
    std::map<std::string, Badge> badges;
    for (const DecodedRecord &record : records) {
        Badge &badge = badges[TrimRight(record[0])];
        badge.records.push_back(record);
        badge.values.resize(layout.fields.size());
        badge.otherClasses.resize(layout.fields.size());
        bool access = layout.accessFlag >= 0 && record[layout.accessFlag] == "1";
        for (size_t f = 0; f < layout.fields.size(); ++f) {
            const ComparedField &field = layout.fields[f];
            if (field.role != ROLE_CLASS) {
                badge.values[f].insert(record[f]);
            } else if (IsBlank(record[f])) {
                continue;
            } else if (!access) {
                badge.otherClasses[f].insert(record[f]);
            } else {
                badge.values[f].insert(record[f]);
                std::string bookingClass = TrimRight(record[f]);
                badge.access.insert({field.reader, bookingClass});
            }
        }
    }
    for (auto &entry : badges) {
        std::sort(entry.second.records.begin(), entry.second.records.end());
    }
    return badges;
}

std::vector<std::string> List(const Values &values) {
    return std::vector<std::string>(values.begin(), values.end());
}

std::vector<std::string> Missing(const Values &from, const Values &in) {
    std::vector<std::string> missing;
    std::set_difference(from.begin(), from.end(), in.begin(), in.end(),
                        std::back_inserter(missing));
    return missing;
}

// The fields of a badge that is only in one of the files.
void AddPresenceFields(const Layout &layout, const Badge &badge, bool added, BadgeDiff *diff) {
    static const Values none;
    auto add = [added, diff](const std::string &name, FieldChange change, const Values &values) {
        diff->fields.push_back(
            {name, change, List(added ? none : values), List(added ? values : none)});
    };
    for (size_t f = 0; f < layout.fields.size(); ++f) {
        const ComparedField &field = layout.fields[f];
        const Values &values = badge.values[f];
        if (field.role == ROLE_CLASS) {
            if (!values.empty()) {
                add(field.name, added ? FIELD_GAINED : FIELD_LOST, values);
            }
            if (!badge.otherClasses[f].empty()) {
                add(field.name, added ? FIELD_ADDED : FIELD_REMOVED, badge.otherClasses[f]);
            }
        } else if (field.role == ROLE_PLAIN &&
                   !std::all_of(values.begin(), values.end(), IsBlank)) {
            add(field.name, added ? FIELD_ADDED : FIELD_REMOVED, values);
        }
    }
}

void AddChangedFields(const Layout &layout, const Badge &before, const Badge &after,
                      BadgeDiff *diff) {
    for (size_t f = 0; f < layout.fields.size(); ++f) {
        const ComparedField &field = layout.fields[f];
        const Values &oldValues = before.values[f];
        const Values &newValues = after.values[f];
        if (field.role == ROLE_KEY || field.role == ROLE_COVERED) {
            continue;
        }
        if (field.role != ROLE_CLASS) {
            if (oldValues != newValues) {
                diff->fields.push_back(
                    {field.name, FIELD_CHANGED, List(oldValues), List(newValues)});
            }
            continue;
        }
        std::vector<std::string> lost = Missing(oldValues, newValues);
        std::vector<std::string> gained = Missing(newValues, oldValues);
        if (!lost.empty()) {
            diff->fields.push_back({field.name, FIELD_LOST, lost, {}});
        }
        if (!gained.empty()) {
            diff->fields.push_back({field.name, FIELD_GAINED, {}, gained});
        }
        if (before.otherClasses[f] != after.otherClasses[f]) {
            diff->fields.push_back({field.name, FIELD_CHANGED, List(before.otherClasses[f]),
                                    List(after.otherClasses[f])});
        }
    }
}

// What `to` grants that `from` does not: the items, and where the badge
// passes only after `to` (readers no item of `from` is on; without readers,
// the terminal when `from` grants nothing).
AccessChange AccessDifference(AccessUnit unit, const AccessEntries &from, const AccessEntries &to) {
    AccessChange change;
    std::set_difference(to.begin(), to.end(), from.begin(), from.end(),
                        std::back_inserter(change.items));
    if (unit == ACCESS_TERMINAL) {
        change.terminal = from.empty() && !to.empty();
        return change;
    }
    Values before;
    for (const AccessEntry &entry : from) {
        before.insert(entry.reader);
    }
    Values after;
    for (const AccessEntry &item : change.items) {
        if (before.count(item.reader) == 0) {
            after.insert(item.reader);
        }
    }
    change.readers = List(after);
    return change;
}

// Counts the badge in `count` when the change lets it pass (or keeps it out)
// somewhere, and collects the readers it does so on.
void CountAccess(const AccessChange &change, AccessCount *count, Values *readers) {
    if (ChangesPassage(change)) {
        ++count->badges;
        readers->insert(change.readers.begin(), change.readers.end());
    }
}

std::string Count(size_t count, const char *one, const char *many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

const char *ChangeName(FieldChange change) {
    switch (change) {
    case FIELD_ADDED:
        return "added";
    case FIELD_REMOVED:
        return "removed";
    case FIELD_CHANGED:
        return "changed";
    case FIELD_GAINED:
        return "gained";
    case FIELD_LOST:
        return "lost";
    }
    return "";
}

const char *BadgeChangeName(BadgeChange change) {
    return change == BADGE_ADDED ? "added" : change == BADGE_REMOVED ? "removed" : "changed";
}

// A value as it is shown: the PIN masked unless asked for.
std::string Shown(const std::string &field, const std::string &value, const DiffOptions &options) {
    return ShownFieldValue(field, value, options.showPin);
}

// The values of a table or CSV cell, each between | so that blanks stay
// visible and several values stay apart.
std::string Cell(const std::string &field, const std::vector<std::string> &values,
                 const DiffOptions &options) {
    std::string cell;
    for (const std::string &value : values) {
        cell +=
            (cell.empty() ? "|" : " |") + Encode(Shown(field, value, options), options.encoding);
        cell += '|';
    }
    return cell;
}

typedef std::vector<std::string> Row;

// One row per field, or for a badge whose records differ only in how often
// they stand in the file, one "records" row with the counts.
std::vector<Row> Rows(const DownloadDiff &diff, const DiffOptions &options) {
    std::vector<Row> rows;
    for (const BadgeDiff &badge : diff.badges) {
        std::string number = Encode(badge.badge, options.encoding);
        if (badge.fields.empty()) {
            rows.push_back({number, BadgeChangeName(badge.change), "records",
                            std::to_string(badge.oldRecords), std::to_string(badge.newRecords)});
        }
        for (const FieldDiff &field : badge.fields) {
            rows.push_back({number, ChangeName(field.change), field.field,
                            Cell(field.field, field.oldValues, options),
                            Cell(field.field, field.newValues, options)});
        }
    }
    return rows;
}

const Row kHeader = {"AswNum", "Change", "Field", "Old", "New"};

void PrintTable(const DownloadDiff &diff, const DiffOptions &options, std::FILE *out) {
    std::fprintf(out, "%s\n", DiffSummary(diff).c_str());
    std::vector<Row> rows = Rows(diff, options);
    if (rows.empty()) {
        return;
    }
    rows.insert(rows.begin(), kHeader);
    std::vector<size_t> widths(kHeader.size(), 0);
    for (const Row &row : rows) {
        for (size_t c = 0; c < row.size(); ++c) {
            widths[c] = std::max(widths[c], ShownWidth(row[c], options.encoding));
        }
    }
    for (const Row &row : rows) {
        std::string line;
        for (size_t c = 0; c < row.size(); ++c) {
            line += row[c];
            if (c + 1 < row.size()) {
                line.append(widths[c] - ShownWidth(row[c], options.encoding) + 2, ' ');
            }
        }
        // No blanks at the end of a line whose last cells are empty.
        std::fprintf(out, "%s\n", TrimRight(line).c_str());
    }
}

void PrintCsv(const DownloadDiff &diff, const DiffOptions &options, std::FILE *out) {
    std::fprintf(out, "%s\r\n", CsvField(DiffSummary(diff)).c_str());
    std::vector<Row> rows = Rows(diff, options);
    rows.insert(rows.begin(), kHeader);
    for (const Row &row : rows) {
        for (size_t c = 0; c < row.size(); ++c) {
            std::fprintf(out, "%s%s", c == 0 ? "" : ",", CsvField(row[c]).c_str());
        }
        std::fputs("\r\n", out);
    }
}

std::string JsonValues(const std::string &field, const std::vector<std::string> &values,
                       const DiffOptions &options) {
    std::string list = "[";
    for (size_t i = 0; i < values.size(); ++i) {
        list += (i == 0 ? "" : ", ") + JsonString(Shown(field, values[i], options));
    }
    return list + "]";
}

std::string JsonAccess(const DownloadDiff &diff, const AccessCount &count) {
    if (diff.unit == ACCESS_NONE) {
        return "null";
    }
    std::string json = "{\"badges\": " + std::to_string(count.badges);
    if (diff.unit == ACCESS_READERS) {
        json += ", \"readers\": " + std::to_string(count.readers);
    }
    return json + "}";
}

// A badge's access gained or lost: {"items": [{"reader": "01", "class":
// "B"}], "readers": ["01"]}, or in MGDNL31P and IDSTAMM {"items":
// [{"class": "B"}], "terminal": true}; null for MGDNL18P.
std::string JsonAccessChange(AccessUnit unit, const AccessChange &change) {
    if (unit == ACCESS_NONE) {
        return "null";
    }
    std::string json = "{\"items\": [";
    for (size_t i = 0; i < change.items.size(); ++i) {
        const AccessEntry &item = change.items[i];
        json += i == 0 ? "{" : ", {";
        if (unit == ACCESS_READERS) {
            json += "\"reader\": " + JsonString(item.reader) + ", ";
        }
        json += "\"class\": " + JsonString(item.bookingClass) + "}";
    }
    json += "], ";
    if (unit == ACCESS_TERMINAL) {
        return json + "\"terminal\": " + (change.terminal ? "true" : "false") + "}";
    }
    json += "\"readers\": [";
    for (size_t i = 0; i < change.readers.size(); ++i) {
        json += (i == 0 ? "" : ", ") + JsonString(change.readers[i]);
    }
    return json + "]}";
}

void PrintJson(const std::string &oldPath, const std::string &newPath, const DownloadDiff &diff,
               const DiffOptions &options, std::FILE *out) {
    std::fprintf(out,
                 "{\"type\": \"%s\", \"old\": {\"file\": %s, \"badges\": %zu}, "
                 "\"new\": {\"file\": %s, \"badges\": %zu}, \"added\": %zu, \"removed\": %zu, "
                 "\"changed\": %zu, \"accessGained\": %s, \"accessLost\": %s, \"summary\": %s, "
                 "\"badges\": [",
                 diff.type.c_str(), JsonFileName(oldPath).c_str(), diff.oldBadges,
                 JsonFileName(newPath).c_str(), diff.newBadges, diff.added, diff.removed,
                 diff.changed, JsonAccess(diff, diff.gained).c_str(),
                 JsonAccess(diff, diff.lost).c_str(), JsonString(DiffSummary(diff)).c_str());
    for (size_t b = 0; b < diff.badges.size(); ++b) {
        const BadgeDiff &badge = diff.badges[b];
        std::fprintf(out,
                     "%s\n  {\"badge\": %s, \"change\": \"%s\", "
                     "\"records\": {\"old\": %zu, \"new\": %zu}, \"accessGained\": %s, "
                     "\"accessLost\": %s, \"fields\": [",
                     b == 0 ? "" : ",", JsonString(badge.badge).c_str(),
                     BadgeChangeName(badge.change), badge.oldRecords, badge.newRecords,
                     JsonAccessChange(diff.unit, badge.accessGained).c_str(),
                     JsonAccessChange(diff.unit, badge.accessLost).c_str());
        for (size_t f = 0; f < badge.fields.size(); ++f) {
            const FieldDiff &field = badge.fields[f];
            std::fprintf(out,
                         "%s\n    {\"field\": \"%s\", \"change\": \"%s\", \"old\": %s, "
                         "\"new\": %s}",
                         f == 0 ? "" : ",", field.field.c_str(), ChangeName(field.change),
                         JsonValues(field.field, field.oldValues, options).c_str(),
                         JsonValues(field.field, field.newValues, options).c_str());
        }
        std::fputs(badge.fields.empty() ? "]}" : "\n  ]}", out);
    }
    std::fputs(diff.badges.empty() ? "]}\n" : "\n]}\n", out);
}

// The first problem of a file that does not read whole, as the message says it.
int RefuseFile(const std::string &path, const std::string &problem, const FileType &type,
               const DiffOptions &options, std::FILE *err) {
    std::fprintf(err, "%s: %s\n", options.program.c_str(),
                 NotWholeText(path, type, problem).c_str());
    return 2;
}

} // namespace

namespace {

// A file's records by badge, as they stand: each badge's records sorted, so
// that two files can be compared badge by badge without decoding them.
struct RawBadge {
    std::string_view number;
    size_t first = 0; // its records: records[first] on, `count` of them
    size_t count = 0;
};
struct RawBadges {
    bool ok = true; // false: a record whose badge number cannot be told so
    std::vector<std::string_view> records;
    std::vector<RawBadge> badges; // in the order of their numbers, each once
};

// The badge number of a raw record: the first field, without trailing blanks.
bool RawBadgeNumber(const FileType &type, std::string_view record, std::string_view *number) {
    if (type.recordLength != 0) {
        const NamedField &first = type.fields.front();
        const size_t column = first.field.column - 1;
        if (column >= record.size()) {
            return false;
        }
        *number = record.substr(column, first.field.width);
    } else {
        // IDSTAMM: "number","...",...; a line of another form is decoded.
        size_t close = record.find('"', 1);
        if (record.empty() || record[0] != '"' || close == std::string_view::npos) {
            return false;
        }
        *number = record.substr(1, close - 1);
    }
    size_t end = number->find_last_not_of(' ');
    *number = end == std::string_view::npos ? std::string_view() : number->substr(0, end + 1);
    return true;
}

// The record from *start on and its badge number; moves *start past it.
// False for a record whose badge number cannot be told.
bool TakeRawRecord(const FileType &type, std::string_view content, size_t *start,
                   std::string_view *record, std::string_view *number) {
    size_t end = type.recordLength != 0 ? *start + type.recordLength : content.find('\n', *start);
    end = end == std::string_view::npos || end >= content.size() ? content.size()
                                                                 : end + (type.recordLength == 0);
    *record = content.substr(*start, end - *start);
    std::string_view line = *record;
    while (type.recordLength == 0 && !line.empty() && (line.back() == '\n' || line.back() == '\r')) {
        line.remove_suffix(1);
    }
    *start = end;
    return RawBadgeNumber(type, line, number);
}

RawBadges GroupRawRecords(const FileType &type, std::string_view content) {
    RawBadges raw;
    std::vector<std::pair<std::string_view, std::string_view>> numbered; // number, record
    size_t start = 0;
    while (start < content.size()) {
        std::string_view record, number;
        if (!TakeRawRecord(type, content, &start, &record, &number)) {
            raw.ok = false;
            return raw;
        }
        numbered.emplace_back(number, record);
    }
    // The generator writes a badge's records together, in the order of the
    // numbers: mostly nothing to sort but each badge's few records.
    auto byNumber = [](const auto &a, const auto &b) { return a.first < b.first; };
    if (!std::is_sorted(numbered.begin(), numbered.end(), byNumber)) {
        std::stable_sort(numbered.begin(), numbered.end(), byNumber);
    }
    raw.records.reserve(numbered.size());
    for (size_t i = 0; i < numbered.size();) {
        RawBadge badge{numbered[i].first, raw.records.size(), 0};
        for (; i < numbered.size() && numbered[i].first == badge.number; ++i) {
            raw.records.push_back(numbered[i].second);
        }
        badge.count = raw.records.size() - badge.first;
        const auto first = raw.records.begin() + static_cast<long>(badge.first);
        std::sort(first, raw.records.end());
        raw.badges.push_back(badge);
    }
    return raw;
}

bool SameRecords(const RawBadges &a, const RawBadge &x, const RawBadges &b, const RawBadge &y) {
    const auto first = a.records.begin() + static_cast<long>(x.first);
    const auto other = b.records.begin() + static_cast<long>(y.first);
    return x.count == y.count && std::equal(first, first + static_cast<long>(x.count), other);
}

// The number of badges of a file, counted by their raw numbers; false as
// GroupRawRecords. A badge's records are adjacent in the files the
// generator writes, so mostly only the changes of number are kept.
bool CountRawBadges(const FileType &type, std::string_view content, size_t *count) {
    std::vector<std::string_view> numbers;
    size_t start = 0;
    while (start < content.size()) {
        std::string_view record, number;
        if (!TakeRawRecord(type, content, &start, &record, &number)) {
            return false;
        }
        if (numbers.empty() || numbers.back() != number) {
            numbers.push_back(number);
        }
    }
    if (!std::is_sorted(numbers.begin(), numbers.end())) {
        std::sort(numbers.begin(), numbers.end());
    }
    *count = static_cast<size_t>(std::unique(numbers.begin(), numbers.end()) - numbers.begin());
    return true;
}

// The records of the badges that are not the same in both, appended as
// they stand; a last line without its line end gets one, so that it stays a
// line of its own.
void AppendRecords(const FileType &type, const RawBadges &raw, const RawBadge &badge,
                   std::string *content) {
    for (size_t i = badge.first; i < badge.first + badge.count; ++i) {
        const std::string_view record = raw.records[i];
        content->append(record);
        if (type.recordLength == 0 && (record.empty() || record.back() != '\n')) {
            content->append("\r\n");
        }
    }
}

} // namespace

std::string WholeFileProblem(const FileType &type, const std::string &content) {
    for (const FileProblem &problem : CheckFileStructure(type, content)) {
        if (problem.field.empty()) {
            return ProblemLine(problem);
        }
    }
    return "";
}

std::string NotWholeText(const std::string &path, const FileType &type,
                         const std::string &problem) {
    return "'" + path + "' is not a whole " + type.name + " file: " + problem;
}

AccessUnit AccessUnitOf(const FileType &type) {
    return LayoutOf(DisplayType(type)).unit;
}

DownloadDiff CountNewBadges(const FileType &type, const std::string &content) {
    const FileType &shown = DisplayType(type);
    DownloadDiff diff;
    diff.type = type.name;
    size_t count = 0;
    diff.newBadges = diff.added =
        CountRawBadges(shown, content, &count)
            ? count
            : GroupByBadge(LayoutOf(shown), DecodeFile(shown, content)).size();
    return diff;
}

DownloadDiff CompareDownloads(const FileType &type, const std::string &oldContent,
                              const std::string &newContent) {
    const FileType &shown = DisplayType(type);
    const Layout layout = LayoutOf(shown);
    DownloadDiff diff;
    diff.type = type.name;
    diff.unit = layout.unit;
    // Most badges of a night are the same record for record: only the
    // others are decoded and compared.
    RawBadges oldRaw = GroupRawRecords(shown, oldContent);
    RawBadges newRaw = GroupRawRecords(shown, newContent);
    std::string oldDiffering;
    std::string newDiffering;
    const std::string *oldCompared = &oldContent;
    const std::string *newCompared = &newContent;
    if (oldRaw.ok && newRaw.ok) {
        // Both in the order of the numbers: walked side by side.
        size_t i = 0, j = 0;
        while (i < oldRaw.badges.size() || j < newRaw.badges.size()) {
            const bool oldFirst = j == newRaw.badges.size() ||
                                  (i < oldRaw.badges.size() &&
                                   oldRaw.badges[i].number < newRaw.badges[j].number);
            const bool newFirst = !oldFirst && (i == oldRaw.badges.size() ||
                                                newRaw.badges[j].number < oldRaw.badges[i].number);
            if (oldFirst) {
                AppendRecords(shown, oldRaw, oldRaw.badges[i++], &oldDiffering);
            } else if (newFirst) {
                AppendRecords(shown, newRaw, newRaw.badges[j++], &newDiffering);
            } else {
                if (!SameRecords(oldRaw, oldRaw.badges[i], newRaw, newRaw.badges[j])) {
                    AppendRecords(shown, oldRaw, oldRaw.badges[i], &oldDiffering);
                    AppendRecords(shown, newRaw, newRaw.badges[j], &newDiffering);
                }
                ++i;
                ++j;
            }
        }
        oldCompared = &oldDiffering;
        newCompared = &newDiffering;
    }
    std::map<std::string, Badge> before = GroupByBadge(layout, DecodeFile(shown, *oldCompared));
    std::map<std::string, Badge> after = GroupByBadge(layout, DecodeFile(shown, *newCompared));

    diff.oldBadges = oldRaw.ok ? oldRaw.badges.size() : before.size();
    diff.newBadges = newRaw.ok ? newRaw.badges.size() : after.size();
    Values gainedReaders;
    Values lostReaders;
    static const Badge none;

    std::set<std::string> numbers;
    for (const auto &entry : before) {
        numbers.insert(entry.first);
    }
    for (const auto &entry : after) {
        numbers.insert(entry.first);
    }
    for (const std::string &number : numbers) {
        auto oldBadge = before.find(number);
        auto newBadge = after.find(number);
        const Badge &was = oldBadge == before.end() ? none : oldBadge->second;
        const Badge &is = newBadge == after.end() ? none : newBadge->second;
        if (was.records == is.records) {
            continue;
        }
        BadgeDiff badge{number, BADGE_CHANGED, was.records.size(), is.records.size(), {}, {}, {}};
        if (oldBadge == before.end()) {
            badge.change = BADGE_ADDED;
            AddPresenceFields(layout, is, true, &badge);
            ++diff.added;
        } else if (newBadge == after.end()) {
            badge.change = BADGE_REMOVED;
            AddPresenceFields(layout, was, false, &badge);
            ++diff.removed;
        } else {
            AddChangedFields(layout, was, is, &badge);
            ++diff.changed;
        }
        badge.accessGained = AccessDifference(layout.unit, was.access, is.access);
        badge.accessLost = AccessDifference(layout.unit, is.access, was.access);
        CountAccess(badge.accessGained, &diff.gained, &gainedReaders);
        CountAccess(badge.accessLost, &diff.lost, &lostReaders);
        diff.badges.push_back(badge);
    }
    diff.gained.readers = gainedReaders.size();
    diff.lost.readers = lostReaders.size();
    return diff;
}

bool ChangesPassage(const AccessChange &change) {
    return change.terminal || !change.readers.empty();
}

std::string DiffSummary(const DownloadDiff &diff) {
    std::string summary = diff.type + ": old " + Count(diff.oldBadges, "badge", "badges") +
                          ", new " + Count(diff.newBadges, "badge", "badges") + ": " +
                          std::to_string(diff.added) + " added, " + std::to_string(diff.removed) +
                          " removed, " + std::to_string(diff.changed) + " changed";
    if (diff.unit == ACCESS_NONE) {
        return summary;
    }
    auto access = [&diff](const AccessCount &count) {
        return Count(count.badges, "badge", "badges") +
               (diff.unit == ACCESS_READERS ? " on " + Count(count.readers, "reader", "readers")
                                            : std::string(" on the terminal"));
    };
    return summary + "; access gained: " + access(diff.gained) +
           ", access lost: " + access(diff.lost);
}

int PrintContentDiff(const std::string &oldPath, const std::string &oldContent,
                     const std::string &newPath, const std::string &newContent,
                     const FileType &type, const DiffOptions &options, std::FILE *out,
                     std::FILE *err) {
    std::string problem = WholeFileProblem(type, oldContent);
    if (!problem.empty()) {
        return RefuseFile(oldPath, problem, type, options, err);
    }
    problem = WholeFileProblem(type, newContent);
    if (!problem.empty()) {
        return RefuseFile(newPath, problem, type, options, err);
    }
    DownloadDiff diff = CompareDownloads(type, oldContent, newContent);
    if (options.format == OUTPUT_JSON) {
        PrintJson(oldPath, newPath, diff, options, out);
    } else if (options.format == OUTPUT_CSV) {
        PrintCsv(diff, options, out);
    } else {
        PrintTable(diff, options, out);
    }
    return diff.badges.empty() ? 0 : 1;
}

int PrintDownloadDiff(const std::string &oldPath, const std::string &newPath, const FileType &type,
                      const DiffOptions &options, std::FILE *out, std::FILE *err) {
    std::string contents[2];
    const std::string *paths[2] = {&oldPath, &newPath};
    for (int i = 0; i < 2; ++i) {
        if (!ReadWholeFile(paths[i]->c_str(), &contents[i])) {
            std::fprintf(err, "%s: cannot read '%s': %s\n", options.program.c_str(),
                         paths[i]->c_str(), std::strerror(errno));
            return 2;
        }
    }
    int status =
        PrintContentDiff(oldPath, contents[0], newPath, contents[1], type, options, out, err);
    if (std::fflush(out) != 0 || std::ferror(out)) {
        std::fprintf(err, "%s: cannot write the comparison: %s\n", options.program.c_str(),
                     std::strerror(errno));
        return 2;
    }
    return status;
}
