// The badge's PIN as the viewer shows it: masked unless asked for.
#include "tools/view/view.h"

namespace {

constexpr char kPinField[] = "AswPin";
constexpr char kPinMask[] = "****";

} // namespace

std::string ShownFieldValue(const std::string &field, const std::string &value, bool showPin) {
    // An empty PIN stays empty, so that a PIN set or removed still shows.
    if (field == kPinField && !showPin && !value.empty()) {
        return kPinMask;
    }
    return value;
}

void MaskPins(const FileType &type, std::vector<DecodedRecord> *records) {
    for (size_t f = 0; f < type.fields.size(); ++f) {
        for (DecodedRecord &record : *records) {
            if (f < record.size()) {
                record[f] = ShownFieldValue(type.fields[f].name, record[f], false);
            }
        }
    }
}
