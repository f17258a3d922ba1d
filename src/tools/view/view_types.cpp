// Which file type a file is, and which columns show it.
#include "tools/view/view.h"

#include "shared/layouts.h"

#include <cctype>
#include <initializer_list>

namespace {

// The short names an administrator gives the files, as suffix or as TYPE.
struct ShortName {
    const char *name;
    const char *type;
};
// Each short name maps to a full type name looked up through FindFileType; the same table serves
// file suffixes and TYPE arguments.
constexpr ShortName kShortNames[] = {{"17P", "MGDNL17P"},
                                     {"18P", "MGDNL18P"},
                                     {"31P", "MGDNL31P"},
                                     {"60P", "MGDNL60P"},
                                     {"IDS", "IDSTAMM"}};

std::string UpperCase(std::string text) {
    for (char &c : text) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return text;
}

// The type of a suffix .17P, .18P, .31P, .60P or .ids of the file name, or null.
const FileType *TypeFromSuffix(const std::string &path) {
    // Without a slash, find_last_of gives npos and npos + 1 wraps to 0, so the whole path is the
    // base; upper-casing makes .ids and .IDS alike.
    std::string base = UpperCase(path.substr(path.find_last_of('/') + 1));
    for (const ShortName &shortName : kShortNames) {
        std::string suffix = std::string(".") + shortName.name;
        // The base must be longer than the suffix, so a name that is only .17P gets no type.
        if (base.size() > suffix.size() && base.ends_with(suffix)) {
            return FindFileType(shortName.type);
        }
    }
    return nullptr;
}

FileType BuildSlotDisplay(const FileType &fields) {
    // Keeps the name and record length but replaces the columns with the badge number followed by
    // Slot1 to Slot kSlots.
    FileType display{fields.name, fields.recordLength, {}};
    display.fields.push_back({Mgdnl18p::kBadgeNumber.name, Mgdnl18p::kBadgeNumber});
    for (int n = 1; n <= Mgdnl18p::kSlots; ++n) {
        display.fields.push_back({"Slot" + std::to_string(n), Mgdnl18p::SlotField(n)});
    }
    return display;
}

} // namespace

const FileType *TypeFromArgument(const std::string &name) {
    const FileType *type = FindFileType(name);
    if (type != nullptr) {
        return type;
    }
    // A full type name is tried first; short names then match regardless of case.
    std::string wanted = UpperCase(name);
    for (const ShortName &shortName : kShortNames) {
        if (wanted == shortName.name) {
            return FindFileType(shortName.type);
        }
    }
    return nullptr;
}

const FileType *TypeFromFileName(const std::string &path) {
    const FileType *type = TypeFromSuffix(path);
    return type != nullptr ? type : FileTypeFromName(path);
}

const FileType *TypeNameContradicts(const std::string &path, const FileType &type) {
    // The suffix is checked before the name-derived type; the first one naming a different type is
    // returned.
    for (const FileType *named : {TypeFromSuffix(path), FileTypeFromName(path)}) {
        if (named != nullptr && named->name != type.name) {
            return named;
        }
    }
    return nullptr;
}

const FileType &DisplayType(const FileType &type) {
    if (type.name != "MGDNL18P") {
        return type;
    }
    // Built once, from the type passed on the first call, and shared by every later call.
    static const FileType slots = BuildSlotDisplay(type);
    return slots;
}
