// Hand-made records of the download files for the comparison's tests, and
// the local date they carry.
#pragma once

#include "shared/layouts.h"
#include "shared/record_layout.h"

#include <cstdio>
#include <ctime>
#include <map>
#include <string>

// The local date in the generator's words: "%d.%m.%y" as in an MGDNL18P
// date slot, or "%Y%m%d" as in a date field.
inline std::string LocalDate(const char *format, int daysFromToday = 0) {
    std::time_t when = std::time(nullptr) + static_cast<std::time_t>(daysFromToday) * 86400;
    std::tm local;
    localtime_r(&when, &local);
    char text[16];
    std::strftime(text, sizeof text, format, &local);
    return text;
}

// One IDSTAMM line of hand-made fields; the PIN is the last field. `flag`
// is the TimeAuthFlag, `access` the AccessFlag.
inline std::string MasterLine(const std::string &badge, const std::string &pin,
                              const std::string &validFrom, const std::string &flag = "1",
                              const std::string &bookingClass = "A  ",
                              const std::string &access = "1") {
    const std::string fields[] = {badge, validFrom, "",           "00200", flag,  access, "1",
                                  "STD", "001",     bookingClass, "77",    badge, "1",    pin};
    std::string line;
    for (const std::string &field : fields) {
        line += (line.empty() ? "\"" : ",\"") + field + "\"";
    }
    return line + "\r\n";
}

// One MGDNL31P record of hand-made fields.
inline std::string AccessRecord(const std::string &badge, const std::string &validFrom,
                                const std::string &bookingClass, const std::string &location,
                                const std::string &timeFlag = "1") {
    using namespace Mgdnl31p;
    std::string record(kLength, ' ');
    PlaceField(record.data(), kBadgeNumber, badge.c_str());
    PlaceField(record.data(), kValidFrom, validFrom.c_str());
    PlaceField(record.data(), kValidUntil, "00000000");
    PlaceField(record.data(), kTimeAuthFlag, timeFlag.c_str());
    PlaceField(record.data(), kAccessFlag, "1");
    PlaceField(record.data(), kConstantText, "XXXX,XX-");
    PlaceField(record.data(), kFixedCode, "001");
    PlaceField(record.data(), kBookingClass, bookingClass.c_str());
    PlaceField(record.data(), kLocation, location.c_str());
    return record;
}

// One MGDNL17P (length Mgdnl17p::kLength) or MGDNL60P (Mgdnl60p::kLength)
// record with access: per reader field number, the booking class on it;
// the other reader fields stay blank. Both files place the badge, its
// validity and flags in the same columns.
inline std::string ReaderRecord(size_t length, const std::string &badge,
                                const std::string &validFrom,
                                const std::map<int, std::string> &classes) {
    using namespace Mgdnl60p;
    std::string record(length, ' ');
    PlaceField(record.data(), kBadgeNumber, badge.c_str());
    PlaceField(record.data(), kValidFrom, validFrom.c_str());
    PlaceField(record.data(), kTimeAuthFlag, "0");
    PlaceField(record.data(), kAccessFlag, "1");
    for (const auto &[reader, bookingClass] : classes) {
        char number[3];
        std::snprintf(number, sizeof number, "%02d", reader);
        PlaceField(record.data(), ReaderNumberField(reader), number);
        PlaceField(record.data(), ReaderClassField(reader), bookingClass.c_str());
    }
    return record;
}
