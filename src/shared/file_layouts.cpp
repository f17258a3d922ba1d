/*
 * Builds the table of the five download file types from the writers' layouts and finds a type by
 * name, by file name or by content. BuildFileTypes runs once, on the first call of FileTypes, and
 * all lookups walk that one table in its order. Repeated field names get numbers, so every field
 * in a type has a unique name. Lookups upper-case their input first and return null when no type
 * fits.
 */
#include "shared/file_layouts.h"

#include "shared/layouts.h"

#include <cctype>
#include <cstdio>
#include <map>

namespace {

// Numbers repeated field names in order of appearance ("Reader" becomes
// "Reader01", "Reader02", ...), so that a reader field keeps its number.
std::vector<NamedField> NameFields(const RecordField *fields, size_t count) {
    // Counted first, so a name used only once keeps no number.
    std::map<std::string, int> total;
    for (size_t i = 0; i < count; ++i) {
        ++total[fields[i].name];
    }
    std::map<std::string, int> seen;
    std::vector<NamedField> named;
    for (size_t i = 0; i < count; ++i) {
        std::string name = fields[i].name;
        if (total[name] > 1) {
            char number[16];
            // E.g. three "Reader" fields become "Reader01", "Reader02" and "Reader03".
            std::snprintf(number, sizeof number, "%02d", ++seen[name]);
            name += number;
        }
        named.push_back({name, fields[i]});
    }
    return named;
}

template <size_t N> std::vector<NamedField> NameFields(const RecordField (&fields)[N]) {
    return NameFields(fields, N);
}

std::vector<FileType> BuildFileTypes() {
    std::vector<RecordField> display = {Mgdnl18p::kBadgeNumber};
    for (int n = 1; n <= Mgdnl18p::kSlots; ++n) {
        display.push_back(Mgdnl18p::LabelField(n));
        display.push_back(Mgdnl18p::ValueField(n));
    }
    std::vector<NamedField> displayFields = NameFields(display.data(), display.size());
    for (NamedField &field : displayFields) {
        // Slots count from 1 to 8: "Label01" reads better as "Label1".
        if (field.name.size() > 2 && field.name[field.name.size() - 2] == '0') {
            field.name.erase(field.name.size() - 2, 1);
        }
    }
    std::vector<NamedField> masterFields;
    for (const char *name : Idstamm::kFieldNames) {
        // Columns 0 and 0: IDSTAMM fields are found by their quotes, not by columns.
        masterFields.push_back({name, {name, 0, 0}});
    }
    // The badge number stands twice in a line; the second is field 12.
    masterFields[11].name = "AswNum2";
    return {
        {"MGDNL17P", Mgdnl17p::kLength, NameFields(Mgdnl17p::kFields)},
        {"MGDNL18P", Mgdnl18p::kLength, displayFields},
        {"MGDNL31P", Mgdnl31p::kLength, NameFields(Mgdnl31p::kFields)},
        {"MGDNL60P", Mgdnl60p::kLength, NameFields(Mgdnl60p::kFields)},
        {"IDSTAMM", 0, masterFields},
    };
}

std::string UpperCase(std::string text) {
    for (char &c : text) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return text;
}

} // namespace

const std::vector<FileType> &FileTypes() {
    static const std::vector<FileType> types = BuildFileTypes();
    return types;
}

const FileType *FindFileType(const std::string &name) {
    std::string wanted = UpperCase(name);
    for (const FileType &type : FileTypes()) {
        if (type.name == wanted) {
            return &type;
        }
    }
    return nullptr;
}

const FileType *FileTypeFromName(const std::string &path) {
    // With no slash, npos + 1 is 0 and the whole text is used; a type matches anywhere in the
    // name, and the first in table order wins.
    std::string base = UpperCase(path.substr(path.find_last_of('/') + 1));
    for (const FileType &type : FileTypes()) {
        if (base.find(type.name) != std::string::npos) {
            return &type;
        }
    }
    return nullptr;
}

const FileType *FileTypeFromContent(const std::string &content) {
    // A leading quote and a CR LF mark IDSTAMM before any record length is tried.
    if (!content.empty() && content[0] == '"' && content.find("\r\n") != std::string::npos) {
        return FindFileType("IDSTAMM");
    }
    const FileType *found = nullptr;
    for (const FileType &type : FileTypes()) {
        if (type.recordLength == 0 || content.empty() || content.size() % type.recordLength != 0) {
            continue;
        }
        if (found != nullptr) {
            // A size two lengths divide is ambiguous, e.g. 3825 characters are 45 records of 85
            // and 85 records of 45.
            return nullptr;
        }
        found = &type;
    }
    return found;
}
