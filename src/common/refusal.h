// Console lines for values that do not fit their field, or that hold a
// character the files cannot hold (one without a Windows-1252 form, from a
// database that keeps texts in Unicode). Identifiers are never
// cut: the badge (or the one access item) is left out of the file instead,
// and the line is printed whether or not verbose mode is on.
#pragma once

#include <cstddef>

// "Ausweis <badge> nicht in Datei gestellt: <field> zu lang (<n> Zeichen, hoechstens <limit>)"
void ReportRefusedBadge(const char *badgeNumber, const char *field, size_t length, size_t limit);

// "Ausweis <badge>: Buchungsklasse <class> nicht in Datei gestellt: <field> zu lang (...)"
void ReportRefusedAccessItem(const char *badgeNumber, const char *bookingClass, const char *field,
                             size_t length, size_t limit);

// "Ausweis <badge> nicht in Datei gestellt: <field> mit Zeichen U+XXXX ohne Windows-1252-Form"
void ReportUnmappedBadge(const char *badgeNumber, const char *field, char32_t code);

// "Ausweis <badge>: Buchungsklasse <class> nicht in Datei gestellt: <field> mit Zeichen U+XXXX
// ohne Windows-1252-Form"
void ReportUnmappedAccessItem(const char *badgeNumber, const char *bookingClass, const char *field,
                              char32_t code);

// "<owner>: <field> mit Zeichen U+XXXX ohne Windows-1252-Form, als ? geschrieben", for a
// text that is only displayed; `owner` names the badge or definition ("Ausweis 4711").
void ReportReplacedText(const char *owner, const char *field, char32_t code);

// ReportReplacedText for a value of the badge: owner "Ausweis <badge>".
void ReportReplacedBadgeText(const char *badgeNumber, const char *field, char32_t code);
