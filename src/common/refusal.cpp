/*
 * Formats the console lines that tell why a badge or one of its access items was left out of the
 * file, or why a displayed text had a character replaced. Every line goes through ConsolePrintf,
 * so it lands in the calling thread's console stream.
 */
#include "common/refusal.h"

#include "common/console.h"

#include <cstdio>

void ReportRefusedBadge(const char *badgeNumber, const char *field, size_t length, size_t limit) {
    ConsolePrintf("Ausweis %s nicht in Datei gestellt: %s zu lang (%zu Zeichen, hoechstens %zu)\n",
                badgeNumber, field, length, limit);
}

void ReportRefusedAccessItem(const char *badgeNumber, const char *bookingClass, const char *field,
                             size_t length, size_t limit) {
    ConsolePrintf("Ausweis %s: Buchungsklasse %s nicht in Datei gestellt: %s zu lang (%zu Zeichen, "
                "hoechstens %zu)\n",
                badgeNumber, bookingClass, field, length, limit);
}

void ReportUnmappedBadge(const char *badgeNumber, const char *field, char32_t code) {
    // The code point is printed as at least four uppercase hex digits, so U+00E9 keeps its leading
    // zeros and a code above U+FFFF shows in full.
    ConsolePrintf("Ausweis %s nicht in Datei gestellt: %s mit Zeichen U+%04X ohne "
                "Windows-1252-Form\n",
                badgeNumber, field, static_cast<unsigned>(code));
}

void ReportUnmappedAccessItem(const char *badgeNumber, const char *bookingClass, const char *field,
                              char32_t code) {
    ConsolePrintf("Ausweis %s: Buchungsklasse %s nicht in Datei gestellt: %s mit Zeichen U+%04X "
                "ohne Windows-1252-Form\n",
                badgeNumber, bookingClass, field, static_cast<unsigned>(code));
}

void ReportReplacedText(const char *owner, const char *field, char32_t code) {
    ConsolePrintf("%s: %s mit Zeichen U+%04X ohne Windows-1252-Form, als ? geschrieben\n", owner,
                field, static_cast<unsigned>(code));
}

void ReportReplacedBadgeText(const char *badgeNumber, const char *field, char32_t code) {
    // snprintf cuts an owner text longer than this buffer instead of overrunning it.
    char owner[300];
    std::snprintf(owner, sizeof owner, "Ausweis %s", badgeNumber);
    ReportReplacedText(owner, field, code);
}
