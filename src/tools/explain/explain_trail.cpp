/*
 * Builds the explanation of one badge on one terminal, as text and as a JSON document filled side
 * by side. Trail reads the terminal and badge facts, runs the generator's badge statement and
 * authorisation lookup, then writes the terminal, badge, time, access and file sections before the
 * summary. The summary is written last but goes into head_, which Text puts before body_, so it
 * reads first. After each database step Sound decides whether to go on: a lost connection ends the
 * trail, while the first failed statement is kept in trouble_ and turns the outcome into
 * DATABASE_TROUBLE once the full trail is written. ExplainBadge runs one Trail and hands back
 * either form.
 */
#include "tools/explain/explain_trail.h"

#include "common/records.h"
#include "common/text.h"
#include "db/db.h"
#include "lookup/terminal.h"
#include "shared/layouts.h"
#include "tools/explain/explain_console.h"
#include "tools/explain/explain_display.h"
#include "tools/explain/explain_facts.h"
#include "tools/explain/explain_json.h"
#include "tools/explain/explain_reasons.h"
#include "tools/explain/explain_text.h"
#include "tools/explain/explain_walk.h"

#include <algorithm>
#include <cstring>

namespace {

// The width of the booking class field in the fixed-length files; ShowAccess and ShowFile compare
// each access item's class length with it.
constexpr size_t kClassWidth = Mgdnl31p::kBookingClass.width;
// Readers numbered above this count appear in MGDNL17P with their number only.
constexpr int kClassReaders17 = Mgdnl17p::kClassReaderFields;

bool Contains(const std::vector<int> &values, int value) {
    return std::find(values.begin(), values.end(), value) != values.end();
}

// One explanation: the facts read from the database, the walk's selection and profile, and three
// outputs filled as it goes. head_ holds the summary, body_ the sections, json_ the JSON document.
// Run is meant to be called once per Trail.
class Trail {
  public:
    // complete and problem are set first, so they keep their place among the keys when Json
    // overwrites them; problem must point to a string that outlives the Trail.
    Trail(const ExplainRequest &request, std::string *problem)
        : request_(request), problem_(problem), head_(request.encoding), body_(request.encoding) {
        json_.Set("program", JsonValue::Text("preluxa-explain"));
        json_.Set("version", JsonValue::Text(PRELUXA_VERSION));
        json_.Set("complete", JsonValue::Bool(false));
        json_.Set("problem", JsonValue::Null());
    }

    ExplainOutcome Run();

    std::string Text() const {
        return head_.text() + body_.text();
    }

    // The whole trail as one JSON document; `problem` as it ended.
    std::string Json(ExplainOutcome outcome) {
        // complete is true only for EXPLAINED; any other outcome copies the message already left
        // in *problem_ by the step that ended the trail.
        json_.Set("complete", JsonValue::Bool(outcome == EXPLAINED));
        json_.Set("problem", outcome == EXPLAINED ? JsonValue::Null() : JsonValue::Text(*problem_));
        return json_.Document();
    }

  private:
    bool Sound(const std::string &what, int status = 0);
    bool LookUpTerminal();
    bool ReadTerminalFacts();
    bool ReadBadgeFacts();
    void ShowTerminal();
    void ShowReaders();
    void ShowBadge();
    std::vector<std::string> WhyNotSelected() const;
    void ShowSelection();
    void ShowTime();
    void ShowAccess();
    bool ShowFile(const std::string &function);
    void ShowConsole(const std::string &console, const char *indent, JsonValue *json);
    std::vector<std::string> ReaderFiles(const ReaderRow &reader) const;
    bool ShowDisplaySlots(const BadgeFile &file, const std::string &noRecord, JsonValue *json);
    void ShowSummary();
    std::string Pin(const Column &pin) const;

    // Held by reference, so the request must outlive the Trail.
    const ExplainRequest &request_;
    std::string *problem_;
    std::string trouble_; // the first failed statement, when the trail goes on without it
    TrailText head_;
    TrailText body_;
    JsonValue json_ = JsonValue::Object();

    // The server's date as LoadServerDate delivers it, shown in the heading and in the reason a
    // badge starts later.
    std::string date_;
    // Zeroed, then given the requested name in LookUpTerminal; LookupTerminal fills the rest,
    // including AssignmentCount, which chooses the badge statement.
    TerminalRecord terminal_ = {};
    bool terminalStops_ = false; // the generator stops at the terminal before any walk
    // What LookupTerminal printed, shown only when the generator stops at the terminal.
    std::string terminalConsole_;
    std::vector<TerminalRow> terminalRows_;
    std::vector<AssignmentRow> assignments_;
    std::vector<ReaderRow> readers_;

    BadgeRow badge_ = {};
    std::string number_; // as stored, right-trimmed: what the walk delivers
    std::vector<LinkRow> links_;
    std::vector<ClassRow> classes_;
    std::vector<AccessRow> accessRows_;
    BadgeSelection selection_;
    // True only when the authorisation lookup ran; until then the time and access sections say
    // "not looked up" instead of using profile_.
    bool profileKnown_ = false;
    BadgeProfile profile_;
    std::vector<std::pair<std::string, size_t>> fileCounts_; // records or lines per function
};

// After a step on the connection: false when the connection is gone (the
// trail ends there), otherwise notes the first statement that failed.
bool Trail::Sound(const std::string &what, int status) {
    // A lost connection is checked before anything else and ends the trail even when a failure was
    // already noted.
    if (DbLostConnection() != 0) {
        *problem_ = "connection lost while reading " + what + ": " + DbLostConnectionText() + " (" +
                    std::to_string(DbLostConnection()) + ")";
        return false;
    }
    // Only the first failure is kept; later ones leave trouble_ as it is, and the step still
    // counts as sound.
    if (!trouble_.empty()) {
        return true;
    }
    // A failed statement reported by the connection wins over the status the caller passed.
    if (DbFailedStatement() != 0) {
        trouble_ = "reading " + what + " failed: " + DbFailedStatementText() + " (" +
                   std::to_string(DbFailedStatement()) + ")";
    } else if (status != 0 && status != NO_MORE_ROWS) {
        trouble_ = "reading " + what + " failed (status " + std::to_string(status) + ")";
    }
    return true;
}

bool Trail::LookUpTerminal() {
    CopyText(terminal_.TrmNam, sizeof terminal_.TrmNam, request_.terminal.c_str());
    int status = 0;
    // CaptureConsole gathers what the lookup prints into terminalConsole_ rather than letting it
    // reach the console.
    CaptureConsole([&] { status = LookupTerminal(&terminal_); }, &terminalConsole_);
    if (!Sound("the terminal")) {
        return false;
    }
    // Not found with the connection intact and no failure noted makes Run report NOT_FOUND.
    if (status == TERMINAL_NOT_FOUND) {
        *problem_ = "terminal '" + request_.terminal + "': not in the terminal table (Orv1140Trm)";
        return false;
    }
    if (!trouble_.empty()) {
        // Without its assignments the walk could not be the generator's.
        *problem_ = trouble_;
        return false;
    }
    // A field too long is not a failure here: the trail goes on and records that the generator
    // stops at this terminal.
    terminalStops_ = status == TERMINAL_FIELD_TOO_LONG;
    return true;
}

// The && chain stops only at a lost connection; a failed statement leaves Sound true, so later
// loads still run and the failure waits in trouble_.
bool Trail::ReadTerminalFacts() {
    const char *name = terminal_.TrmNam;
    return Sound("the server date", LoadServerDate(&date_)) &&
           Sound("the terminal's rows", LoadTerminalRows(name, &terminalRows_)) &&
           Sound("the terminal's client assignments", LoadAssignments(name, &assignments_)) &&
           Sound("the terminal's readers", LoadReaders(name, &readers_));
}

bool Trail::ReadBadgeFacts() {
    std::vector<BadgeRow> rows;
    if (!Sound("the badge", LoadBadgeRows(terminal_.TrmNam, request_.badge.c_str(), &rows))) {
        return false;
    }
    // An empty result that follows a failed statement may come from the failure, so trouble_ is
    // reported instead of "not in the badge table".
    if (rows.empty()) {
        if (trouble_.empty()) {
            *problem_ = "badge '" + request_.badge + "': not in the badge table (Orv301Asw)";
        } else {
            *problem_ = trouble_;
        }
        return false;
    }
    // The number is the key: at most one row.
    badge_ = rows.front();
    // A NULL number becomes an empty text, and the links, classes and access rows below are then
    // looked up with that empty number.
    number_ = Trimmed(badge_.number.value_or(""));
    return Sound("the badge's location links", LoadLinks(number_.c_str(), &links_)) &&
           Sound("the badge's booking classes",
                 LoadClasses(terminal_.TrmNam, number_.c_str(), &classes_)) &&
           Sound("the badge's access rows",
                 LoadAccessRows(terminal_.TrmNam, number_.c_str(), &accessRows_));
}

// The generator's console lines, in the trail and as "generator_lines".
void Trail::ShowConsole(const std::string &console, const char *indent, JsonValue *json) {
    // Each line is prefixed with the indent and "generator: " in the text; the JSON gets the lines
    // bare, under generator_lines of the given object.
    std::vector<std::string> lines = ConsoleLines(console);
    for (const std::string &line : lines) {
        body_.Line(std::string(indent) + "generator: " + line);
    }
    json->Set("generator_lines", JsonValue::Texts(lines));
}

// Writes the terminal section: its rows, whether the generator stops, its client assignments and,
// through ShowReaders, its readers.
void Trail::ShowTerminal() {
    JsonValue &json = json_.Set("terminal", JsonValue::Object());
    json.Set("name", JsonValue::Text(request_.terminal));
    body_.Line("Terminal " + request_.terminal);
    JsonValue &rows = json.Set("rows", JsonValue::Array());
    for (const TerminalRow &row : terminalRows_) {
        std::string line = "  model " + Show(row.model) + ", display set " + Show(row.displaySet) +
                           ", language " + Show(row.language) + ", licence " + Show(row.licence) +
                           ", client " + Show(row.client) + ", " + Status(row.status, row.active);
        // An inactive row is still shown, with the note that the generator builds its files
        // without model and display set.
        line += row.active ? ": active"
                           : ": inactive; the generator builds its files all the same, "
                             "without model and display set";
        body_.Line(line);
        rows.Append(JsonValue::Columns({{"model", &row.model},
                                        {"display_set", &row.displaySet},
                                        {"language", &row.language},
                                        {"licence", &row.licence},
                                        {"client", &row.client},
                                        {"status", &row.status}}))
            .Set("active", JsonValue::Bool(row.active));
    }
    if (terminalRows_.size() > 1) {
        body_.Line("  " + Plural(terminalRows_.size(), "row", "rows") +
                   " of that name: the generator takes the first active one");
    }
    // The console of the terminal lookup is shown only when the generator stops, since only then
    // does it explain something.
    json.Set("generator_stops", JsonValue::Bool(terminalStops_));
    if (terminalStops_) {
        body_.Line(
            "  the generator stops at this terminal: a value too long for its field, or with a "
            "character without a Windows-1252 form");
        ShowConsole(terminalConsole_, "  ", &json);
    }

    // The count is used only in the branch for terminals with a positive AssignmentCount.
    size_t counted = std::count_if(assignments_.begin(), assignments_.end(),
                                   [](const AssignmentRow &row) { return row.counted; });
    // The statement is chosen by the terminal record's AssignmentCount, not by how many rows were
    // read: rows present with a count of 0 read "2 rows, none counted".
    if (terminal_.AssignmentCount <= 0) {
        body_.Line("  client assignments: " +
                   (assignments_.empty()
                        ? std::string("none")
                        : Plural(assignments_.size(), "row", "rows") + ", none counted") +
                   "; the general badge statement walks the badges of every client");
    } else {
        body_.Line("  client assignments: " + std::to_string(counted) + " counted of " +
                   Plural(assignments_.size(), "row", "rows") +
                   "; the badge statement for terminals with client assignments walks the "
                   "badges of every row's licence and client, counted or not");
    }
    JsonValue &assignments = json.Set("client_assignments", JsonValue::Array());
    for (const AssignmentRow &row : assignments_) {
        body_.Line("    licence " + Show(row.licence) + ", client " + Show(row.client) + ", " +
                   Status(row.status, row.counted) + (row.counted ? ": counted" : ": not counted"));
        assignments
            .Append(JsonValue::Columns(
                {{"licence", &row.licence}, {"client", &row.client}, {"status", &row.status}}))
            .Set("counted", JsonValue::Bool(row.counted));
    }
    // Must name the same statement as ShowSelection, which applies the same AssignmentCount test.
    json.Set("badge_statement",
             JsonValue::Text(terminal_.AssignmentCount > 0 ? "client_assignments" : "general"));
    // ShowReaders looks up the "terminal" object set above, so it has to run after it.
    ShowReaders();
}

// Where the reader stands in the files that have reader fields.
std::vector<std::string> Trail::ReaderFiles(const ReaderRow &reader) const {
    // An inactive reader stands in no file, and ShowReaders then prints "in no file".
    if (!reader.active) {
        return {};
    }
    // Where a reader stands depends on the profile's reader lists, which exist only once the
    // lookup ran.
    if (!profileKnown_) {
        return {"(not looked up)"};
    }
    // A NULL number counts as 0. A number "5" in readers17 gives "MGDNL17P field 5", with "(number
    // only)" when 5 is above kClassReaders17.
    int n = reader.number ? ParseLeadingDecimal(reader.number->c_str()) : 0;
    std::vector<std::string> files;
    if (Contains(profile_.readers17, n)) {
        files.push_back("MGDNL17P field " + std::to_string(n) +
                        (n > kClassReaders17 ? " (number only)" : ""));
    } else {
        files.push_back("not in MGDNL17P (" + std::to_string(Mgdnl17p::kReaderFields) +
                        " reader fields)");
    }
    if (Contains(profile_.readers60, n)) {
        files.push_back("MGDNL60P field " + std::to_string(n));
    } else {
        files.push_back("not in MGDNL60P (" + std::to_string(Mgdnl60p::kReaderFields) +
                        " reader fields)");
    }
    return files;
}

void Trail::ShowReaders() {
    // Looks up the "terminal" object, so it needs ShowTerminal to have set it first.
    JsonValue &json = json_.At("terminal").Set("readers", JsonValue::Array());
    if (readers_.empty()) {
        body_.Line("  readers (Orv401Zls): none");
        return;
    }
    body_.Line("  readers (Orv401Zls):");
    for (const ReaderRow &reader : readers_) {
        std::string line = "    reader " + Show(reader.number);
        if (reader.name) {
            line += " " + Quote(Trimmed(*reader.name));
        }
        std::vector<std::string> files = ReaderFiles(reader);
        line += ", " + Status(reader.status, reader.active) + ": ";
        // Inactive readers get an empty files list, so their JSON "files" is empty too.
        body_.Line(line + (reader.active ? Join(files, ", ") : "in no file"));
        JsonValue &item = json.Append(JsonValue::Columns(
            {{"number", &reader.number}, {"name", &reader.name}, {"status", &reader.status}}));
        item.Set("active", JsonValue::Bool(reader.active));
        item.Set("files", JsonValue::Texts(files));
    }
}

// The PIN appears as "NULL", "empty", the trimmed PIN with --show-pin, or masked otherwise.
std::string Trail::Pin(const Column &pin) const {
    if (!pin) {
        return "NULL";
    }
    // Emptiness is tested before trimming, so a PIN of blanks only is masked, not called empty.
    if (pin->empty()) {
        return "empty";
    }
    return request_.showPin ? Trimmed(*pin) : "*** (--show-pin shows it)";
}

void Trail::ShowBadge() {
    body_.Line("");
    body_.Line("Badge " + number_);
    // Dates appear as stored, without trimming, and a missing one reads as "no first day" or "no
    // last day".
    std::string validity = "  validity: " +
                           Join({badge_.validFrom ? "from " + *badge_.validFrom : "no first day",
                                 badge_.validUntil ? "until " + *badge_.validUntil : "no last day"},
                                ", ") +
                           ": ";
    // validToday is tested first; the reasons follow in a fixed order, with a plain "not valid
    // today" when none of the flags explains it.
    if (badge_.validToday) {
        validity += "valid today";
    } else if (!badge_.validFrom && !badge_.validUntil) {
        validity += "not valid today, it has neither a first nor a last day";
    } else if (badge_.startsLater) {
        validity += "not valid today, its first day is after today";
    } else if (badge_.ended) {
        validity += "not valid today, its last day has passed";
    } else {
        validity += "not valid today";
    }
    body_.Line(validity);
    // The number as the walk delivers it, right-trimmed, in place of the stored one.
    JsonValue &json =
        json_.Set("badge", JsonValue::Columns({{"number", &badge_.number},
                                               {"valid_from", &badge_.validFrom},
                                               {"valid_until", &badge_.validUntil},
                                               {"status", &badge_.status},
                                               {"licence", &badge_.licence},
                                               {"client", &badge_.client},
                                               {"personnel_number", &badge_.personnel},
                                               {"booking_class", &badge_.bookingClass},
                                               {"second_booking_class", &badge_.secondClass},
                                               {"group", &badge_.group},
                                               {"type", &badge_.type},
                                               {"display_set", &badge_.displaySet},
                                               {"language", &badge_.language}}));
    json.Set("number", JsonValue::Text(number_));
    json.Set("valid_today", JsonValue::Bool(badge_.validToday));
    json.Set("active", JsonValue::Bool(badge_.active));
    // The JSON PIN is "***" when present, non-empty and not asked for; otherwise it is the trimmed
    // PIN, an empty text, or null when the column is NULL.
    json.Set("pin", badge_.pin && !badge_.pin->empty() && !request_.showPin
                        ? JsonValue::Text("***")
                        : JsonValue::Column(badge_.pin ? std::optional(Trimmed(*badge_.pin))
                                                       : std::nullopt));
    body_.Line("  " + Status(badge_.status, badge_.active) +
               (badge_.active ? ": active" : ": inactive"));
    body_.Line("  licence " + Show(badge_.licence) + ", client " + Show(badge_.client));
    body_.Line("  personnel number " + Show(badge_.personnel) + ", booking class " +
               Show(badge_.bookingClass) + ", second booking class " + Show(badge_.secondClass) +
               ", group " + Show(badge_.group) + ", type " + Show(badge_.type) + ", display set " +
               Show(badge_.displaySet) + ", language " + Show(badge_.language) + ", PIN " +
               Pin(badge_.pin));
    if (links_.empty()) {
        body_.Line("  location links (Orv113Awv): none");
    } else {
        body_.Line("  location links (Orv113Awv):");
    }
    JsonValue &links = json.Set("location_links", JsonValue::Array());
    for (const LinkRow &link : links_) {
        std::string line = "    location " + Show(link.location);
        if (link.locationText) {
            line += " " + Quote(Trimmed(*link.locationText)) + " (location status " +
                    Show(link.locationStatus) + ")";
        }
        line += ", code " + Show(link.code) + ", status " + Show(link.status) + ": ";
        std::vector<std::string> why;
        // A link is taken only when both its code and its status are taken; each one that is not
        // adds its own reason.
        if (!link.codeTaken) {
            why.push_back("code 8");
        }
        if (!link.statusTaken) {
            why.push_back("status " + Show(link.status));
        }
        body_.Line(line + (why.empty() ? "taken" : "not taken, " + Join(why, ", ")));
        links
            .Append(JsonValue::Columns({{"location", &link.location},
                                        {"location_text", &link.locationText},
                                        {"location_status", &link.locationStatus},
                                        {"code", &link.code},
                                        {"status", &link.status}}))
            .Set("taken", JsonValue::Bool(why.empty()));
    }
    // ShowSelection looks up the "badge" object set above, so it must come after it.
    ShowSelection();
}

// Lists every reason that applies, in this order; the last two are fallbacks, so the list is never
// empty.
std::vector<std::string> Trail::WhyNotSelected() const {
    std::vector<std::string> why;
    if (!badge_.validToday) {
        // The validity reasons follow the same order as the validity line in ShowBadge.
        if (!badge_.validFrom && !badge_.validUntil) {
            why.push_back("not valid today: neither a first nor a last day of validity");
        } else if (badge_.startsLater) {
            why.push_back("not valid today: its first day, " + Show(badge_.validFrom) +
                          ", is after " + date_);
        } else if (badge_.ended) {
            why.push_back("not valid today: its last day, " + Show(badge_.validUntil) +
                          ", has passed");
        } else {
            why.push_back("outside its validity window");
        }
    }
    if (!badge_.active) {
        why.push_back("badge status " + Show(badge_.status));
    }
    if (links_.empty()) {
        why.push_back("no location link (Orv113Awv)");
    } else if (std::none_of(links_.begin(), links_.end(), [](const LinkRow &link) {
                   return link.codeTaken && link.statusTaken;
               })) {
        std::vector<std::string> links;
        for (const LinkRow &link : links_) {
            links.push_back("location " + Show(link.location) +
                            (link.codeTaken ? ", status " + Show(link.status) : ", code 8"));
        }
        why.push_back("no location link taken (" + Join(links, "; ") + ")");
    }
    // Applies only to terminals with client assignments, where the walk also needs the badge's
    // licence and client among them.
    if (terminal_.AssignmentCount > 0 && badge_.assignedRows == 0) {
        if (!badge_.licence || !badge_.client) {
            why.push_back("the badge has no licence or client, and the terminal has client "
                          "assignments");
        } else {
            why.push_back("licence " + Show(badge_.licence) + " client " + Show(badge_.client) +
                          " is not among the terminal's client assignments");
        }
    }
    // A refused cursor row is given as the reason only when nothing else explains the missing row.
    if (why.empty() && selection_.refusedRows > 0) {
        why.push_back("the badge cursor refused its row: a value too long for the generator's "
                      "field, or with a character without a Windows-1252 form");
    }
    if (why.empty()) {
        why.push_back("the badge statement delivers no row for it");
    }
    return why;
}

void Trail::ShowSelection() {
    // Uses the same AssignmentCount test as ShowTerminal, so both sections name the same
    // statement.
    const bool assigned = terminal_.AssignmentCount > 0;
    body_.Line(std::string("  badge statement: ") +
               (assigned ? "the one for terminals with client assignments" : "the general one"));
    JsonValue &json = json_.At("badge");
    json.Set("badge_statement", JsonValue::Text(assigned ? "client_assignments" : "general"));
    // When the generator stops, the walk never ran, so selection and counts are forced to no and
    // 0.
    json.Set("selected", JsonValue::Bool(!terminalStops_ && selection_.handledRows > 0));
    json.Set("rows", JsonValue::Number(terminalStops_ ? 0 : selection_.handledRows));
    json.Set("refused_rows", JsonValue::Number(terminalStops_ ? 0 : selection_.refusedRows));
    if (terminalStops_) {
        body_.Line("  selected: no: the generator stops at the terminal before the walk");
        json.Set("why_not_selected",
                 JsonValue::Texts({"the generator stops at the terminal before the walk"}));
        // Returns early, leaving out read_rows and the walk's console, which do not exist when the
        // generator stops.
        return;
    }
    JsonValue &rows = json.Set("read_rows", JsonValue::Array());
    if (selection_.handledRows == 0) {
        body_.Line("  selected: no: " + Join(WhyNotSelected(), "; "));
        // WhyNotSelected only reads the trail's state, so the second call gives the same list as
        // the text line.
        json.Set("why_not_selected", JsonValue::Texts(WhyNotSelected()));
    } else {
        // Several rows come from several location links; the note says which files take the badge
        // once and which once per row.
        body_.Line("  selected: yes, " +
                   Plural(static_cast<size_t>(selection_.handledRows), "row", "rows") +
                   (selection_.handledRows > 1
                        ? " (MGDNL17P and MGDNL18P take the badge once, the other files once a row)"
                        : ""));
        int n = 0;
        for (const BadgeRecord &row : selection_.rows) {
            // The fields are quoted as the generator read them, without trimming, so trailing
            // blanks stay visible.
            body_.Line("    row " + std::to_string(++n) + " as the generator reads it: AswGvo " +
                       Quote(row.AswGvo) + ", AswGbi " + Quote(row.AswGbi) + ", booking class " +
                       Quote(row.AswBkl) + ", location " + Quote(row.AwvSto));
            JsonValue &item = rows.Append(JsonValue::Object());
            item.Set("AswGvo", JsonValue::Text(row.AswGvo));
            item.Set("AswGbi", JsonValue::Text(row.AswGbi));
            item.Set("AswBkl", JsonValue::Text(row.AswBkl));
            item.Set("AwvSto", JsonValue::Text(row.AwvSto));
        }
    }
    if (selection_.refusedRows > 0) {
        body_.Line("  refused rows: " + std::to_string(selection_.refusedRows));
    }
    ShowConsole(selection_.console, "  ", &json);
}

void Trail::ShowTime() {
    body_.Line("");
    JsonValue &json = json_.Set("time_authorisation", JsonValue::Object());
    json.Set("looked_up", JsonValue::Bool(profileKnown_));
    // authorised is null, not false, when the lookup did not run; the booking classes are listed
    // either way from classes_.
    json.Set("authorised", profileKnown_ ? JsonValue::Bool(profile_.time) : JsonValue::Null());
    JsonValue &classes = json.Set("booking_classes", JsonValue::Array());
    if (!profileKnown_) {
        body_.Line("Time authorisation on " + request_.terminal + ": not looked up");
    } else {
        body_.Line("Time authorisation on " + request_.terminal + ": " +
                   (profile_.time ? "yes" : "no"));
    }
    if (classes_.empty()) {
        body_.Line("  booking classes of the badge (Orv301Awb): none");
        return;
    }
    body_.Line("  booking classes of the badge (Orv301Awb), highest priority first:");
    for (const ClassRow &row : classes_) {
        std::vector<std::string> rows;
        // A class can both grant time booking and have access rows; a class with neither gets the
        // line "no row on this terminal".
        if (row.timeRows > 0) {
            rows.push_back("grants time booking (M35BCH '1')");
        }
        if (row.accessRows > 0) {
            rows.push_back(
                Plural(static_cast<size_t>(row.accessRows), "access row", "access rows") +
                " (M35BCH '0')");
        }
        if (rows.empty()) {
            rows.push_back("no row on this terminal (MGSST35P)");
        }
        body_.Line("    class " + Show(row.bookingClass) + ", priority " + Show(row.priority) +
                   ": " + Join(rows, ", "));
        JsonValue &item = classes.Append(JsonValue::Columns(
            {{"booking_class", &row.bookingClass}, {"priority", &row.priority}}));
        item.Set("grants_time", JsonValue::Bool(row.timeRows > 0));
        item.Set("access_rows", JsonValue::Number(row.accessRows));
    }
}

void Trail::ShowAccess() {
    body_.Line("");
    JsonValue &json = json_.Set("access_profile", JsonValue::Object());
    json.Set("looked_up", JsonValue::Bool(profileKnown_));
    JsonValue &items = json.Set("items", JsonValue::Array());
    JsonValue &leftOut = json.Set("left_out", JsonValue::Array());
    if (!profileKnown_) {
        body_.Line("Access profile on " + request_.terminal + ": not looked up");
        return;
    }
    // The profile reads "none" only when nothing was refused either; with refused items and no
    // kept ones, the "0 items" line is followed by the left-out rows.
    if (profile_.items.empty() && profile_.refused == 0) {
        body_.Line("Access profile on " + request_.terminal +
                   ": none (no access row of the badge's booking classes)");
        return;
    }
    body_.Line("Access profile on " + request_.terminal + ": " +
               Plural(profile_.items.size(), "item", "items") + ", highest priority first");
    for (const AccessItem &item : profile_.items) {
        std::string bookingClass = Trimmed(item.M35BKL);
        std::string line = "  class " + bookingClass + ", reader " + Trimmed(item.M35LES) +
                           ", priority " + std::to_string(item.AWBZUV) + ": ";
        // The length is taken before trimming. A class one character longer than kClassWidth is
        // reported as being in IDSTAMM only, with its length.
        size_t length = std::strlen(item.M35BKL);
        if (length <= kClassWidth) {
            line += "in MGDNL17P, MGDNL31P, MGDNL60P and IDSTAMM";
        } else {
            line += "IDSTAMM only (" + std::to_string(length) +
                    " characters, MGDNL17P, MGDNL31P and MGDNL60P hold " +
                    std::to_string(kClassWidth) + ")";
        }
        body_.Line(line);
        JsonValue &json = items.Append(JsonValue::Object());
        json.Set("booking_class", JsonValue::Text(bookingClass));
        json.Set("reader", JsonValue::Text(Trimmed(item.M35LES)));
        json.Set("priority", JsonValue::Number(item.AWBZUV));
        json.Set("fixed_length_files", JsonValue::Bool(length <= kClassWidth));
    }
    // The rows of the generator's access statement that are no item: the
    // lookup left them out.
    for (const AccessRow &row : accessRows_) {
        // NULL columns become "" and priority 0, and a row counts as kept when any item has the
        // same trimmed class and reader and the same priority.
        std::string bookingClass = row.bookingClass ? Trimmed(*row.bookingClass) : "";
        std::string reader = row.reader ? Trimmed(*row.reader) : "";
        int priority = row.priority ? ParseLeadingDecimal(row.priority->c_str()) : 0;
        bool kept =
            std::any_of(profile_.items.begin(), profile_.items.end(), [&](const AccessItem &item) {
                return Trimmed(item.M35BKL) == bookingClass && Trimmed(item.M35LES) == reader &&
                       item.AWBZUV == priority;
            });
        if (!kept) {
            body_.Line("  left out by the access lookup: class " + Show(row.bookingClass) +
                       ", reader " + Show(row.reader) + ", priority " + Show(row.priority) +
                       ": a value too long for the access item, or with a character without a "
                       "Windows-1252 form");
            leftOut.Append(JsonValue::Columns({{"booking_class", &row.bookingClass},
                                               {"reader", &row.reader},
                                               {"priority", &row.priority}}));
        }
    }
    ShowConsole(profile_.console, "  ", &json);
}

// Explains one output file; it returns false only when the connection is lost, and failures are
// noted in trouble_.
bool Trail::ShowFile(const std::string &function) {
    // The function must be one FindFileType knows: the result is used without a check.
    const FileType *type = FindFileType(function);
    // A record length of 0 marks a file of lines, so counts and wording use lines instead of
    // records.
    const bool lines = type->recordLength == 0;
    JsonValue &json = json_.At("files").Set(function, JsonValue::Object());
    json.Set("unit", JsonValue::Text(lines ? "lines" : "records"));
    // With the generator stopping at the terminal, each file reads 0 without building anything.
    if (terminalStops_) {
        const char reason[] = "the generator stops at the terminal before the walk";
        body_.Line(function + ": no record: " + reason);
        fileCounts_.emplace_back(function, 0);
        json.Set("count", JsonValue::Number(0));
        json.Set("no_record", JsonValue::Text(reason));
        return true;
    }
    BadgeFile file;
    bool built = BuildBadgeFile(function.c_str(), &terminal_, number_, &file);
    if (!Sound("the badge's " + function + " records")) {
        return false;
    }
    // A failed build is noted but the trail goes on, showing whatever bytes the file holds.
    if (trouble_.empty() && (!built || file.result != 1)) {
        trouble_ = "the generator could not build " + function;
    }
    // The display type decides both how the bytes are decoded and the field names shown in the
    // table and in the JSON.
    const FileType &shown = DisplayType(*type);
    std::vector<DecodedRecord> records = DecodeFile(shown, file.bytes);
    // Only non-empty AswPin values are masked, so an empty PIN still shows as empty.
    if (!request_.showPin) {
        for (size_t f = 0; f < shown.fields.size(); ++f) {
            if (shown.fields[f].name != "AswPin") {
                continue;
            }
            for (DecodedRecord &record : records) {
                if (!record[f].empty()) {
                    record[f] = "***";
                }
            }
        }
    }
    fileCounts_.emplace_back(function, records.size());
    json.Set("count", JsonValue::Number(static_cast<long long>(records.size())));
    std::string noRecord;
    // An empty file gets a reason from NoRecordReason, built from the walk, the profile and the
    // badge number.
    if (records.empty()) {
        BadgeDecision decision = {};
        decision.handledRows = selection_.handledRows;
        decision.refusedRows = selection_.refusedRows;
        decision.time = profile_.time;
        decision.items = static_cast<int>(profile_.items.size());
        decision.refusedItems = profile_.refused;
        // Counts the items whose untrimmed class fits kClassWidth, the same test ShowAccess uses
        // for the fixed-length files.
        decision.narrowItems = static_cast<int>(
            std::count_if(profile_.items.begin(), profile_.items.end(), [](const AccessItem &item) {
                return std::strlen(item.M35BKL) <= kClassWidth;
            }));
        decision.numberLength = number_.size();
        // When a row was walked, its personnel number decides; without one, the stored column
        // counts, set only when not blank after trimming.
        decision.personnelNumber = selection_.rows.empty()
                                       ? badge_.personnel && !Trimmed(*badge_.personnel).empty()
                                       : selection_.rows.front().AswPnr[0] != '\0';
        noRecord = NoRecordReason(function, decision);
        body_.Line(function + ": no " + (lines ? "line" : "record") + ": " + noRecord);
        json.Set("no_record", JsonValue::Text(noRecord));
    } else {
        body_.Line(function + ": " +
                   Plural(records.size(), lines ? "line" : "record", lines ? "lines" : "records"));
        body_.Table(shown, records, "    ");
        json.Set("no_record", JsonValue::Null());
    }
    JsonValue &decoded = json.Set("records", JsonValue::Array());
    for (const DecodedRecord &record : records) {
        JsonValue &item = decoded.Append(JsonValue::Object());
        // A record with fewer fields than the type gets only the fields it has.
        for (size_t f = 0; f < shown.fields.size() && f < record.size(); ++f) {
            item.Set(shown.fields[f].name, JsonValue::Text(record[f]));
        }
    }
    ShowConsole(file.console, "  ", &json);
    // MGDNL18P also gets its display explanation, whose false result passes a lost connection up
    // to Run.
    if (function == "MGDNL18P") {
        return ShowDisplaySlots(file, noRecord, &json);
    }
    return true;
}

// The MGDNL18P display: the definitions behind the record and each slot's
// story. False when the connection is lost.
bool Trail::ShowDisplaySlots(const BadgeFile &file, const std::string &noRecord, JsonValue *json) {
    DisplayInput input = {};
    input.terminal = &terminal_;
    input.terminalRow = nullptr;
    // Takes the first row, replaced by the first active one when the first is inactive: [inactive
    // A, active B, active C] gives B. Without rows it stays null.
    for (const TerminalRow &row : terminalRows_) {
        if (input.terminalRow == nullptr || (row.active && !input.terminalRow->active)) {
            input.terminalRow = &row;
        }
    }
    input.badge = &badge_;
    // The first walked row, or null when the walk delivered none.
    input.walked = selection_.rows.empty() ? nullptr : &selection_.rows.front();
    input.record = file.bytes;
    input.noRecord = noRecord;
    DisplayTrail display;
    int status = ExplainDisplay(input, &display);
    if (!Sound("the display definitions", status)) {
        return false;
    }
    ShowDisplay(display, &body_);
    json->Set("display", DisplayJson(display));
    return true;
}

void Trail::ShowSummary() {
    std::string line = "Summary: ";
    // The three cases follow the selection: stops, not selected with its reasons, or selected.
    if (terminalStops_) {
        line += "the generator stops at terminal " + request_.terminal + " before any walk";
    } else if (selection_.handledRows == 0) {
        line += "not selected by the badge statement of " + request_.terminal + ": " +
                Join(WhyNotSelected(), "; ");
    } else {
        line += "selected by the badge statement of " + request_.terminal;
    }
    std::vector<std::string> counts;
    JsonValue files = JsonValue::Object();
    // Counts only the files reached, in the order requested, so after a lost connection the
    // summary covers the files shown so far.
    for (const auto &[function, count] : fileCounts_) {
        counts.push_back(function + " " + std::to_string(count));
        files.Set(function, JsonValue::Number(static_cast<long long>(count)));
    }
    if (!counts.empty()) {
        line += "; in the files: " + Join(counts, ", ");
    }
    // Written to head_, which Text puts before the body, so the summary opens the text though it
    // is written last.
    head_.Line(line);
    // Replaces the placeholder that Run set, keeping the summary's place near the top of the JSON.
    JsonValue &json = json_.Set("summary", JsonValue::Object());
    json.Set("selected", JsonValue::Bool(!terminalStops_ && selection_.handledRows > 0));
    json.Set("generator_stops", JsonValue::Bool(terminalStops_));
    json.Set("why_not_selected", terminalStops_ || selection_.handledRows > 0
                                     ? JsonValue::Array()
                                     : JsonValue::Texts(WhyNotSelected()));
    json.Set("files", files);
    head_.Line("");
}

ExplainOutcome Trail::Run() {
    if (!LookUpTerminal()) {
        // NOT_FOUND only when nothing failed and the connection stands; a failed statement during
        // the lookup reports as DATABASE_TROUBLE.
        return trouble_.empty() && DbLostConnection() == 0 ? NOT_FOUND : DATABASE_TROUBLE;
    }
    if (!ReadTerminalFacts()) {
        return DATABASE_TROUBLE;
    }
    if (!ReadBadgeFacts()) {
        return DbLostConnection() == 0 && trouble_.empty() ? NOT_FOUND : DATABASE_TROUBLE;
    }
    head_.Line("Badge " + number_ + " on terminal " + request_.terminal + ", server date " + date_);
    json_.Set("server_date", JsonValue::Text(date_));
    // The summary first, filled in at the end.
    json_.Set("summary", JsonValue::Object());

    // The walk and the profile lookup are skipped when the generator stops at the terminal;
    // profileKnown_ then stays false.
    if (!terminalStops_) {
        bool walked = SelectBadge(&terminal_, number_, &selection_);
        if (!Sound("the badge statement")) {
            return DATABASE_TROUBLE;
        }
        // A walk that fails without a failed statement still gets noted, so the outcome cannot be
        // EXPLAINED.
        if (!walked && trouble_.empty()) {
            trouble_ = "the badge statement could not be walked";
        }
        // The profile is looked up for the first walked row or, failing that, a blank record
        // carrying only the number; when CopyText returns 0, the lookup is skipped.
        BadgeRecord badge = {};
        if (!selection_.rows.empty()) {
            badge = selection_.rows.front();
            profileKnown_ = true;
        } else {
            profileKnown_ = CopyText(badge.AswNum, sizeof badge.AswNum, number_.c_str()) != 0;
        }
        if (profileKnown_) {
            LoadBadgeProfile(&terminal_, &badge, &profile_);
            if (!Sound("the badge's authorisations")) {
                return DATABASE_TROUBLE;
            }
        }
    }

    // The sections must follow the walk and profile lookup, since ReaderFiles, ShowSelection and
    // ShowFile read their results.
    ShowTerminal();
    ShowBadge();
    ShowTime();
    ShowAccess();
    body_.Line("");
    // ShowFile adds each file under this object, so it must exist before the loop.
    json_.Set("files", JsonValue::Object());
    for (const std::string &function : request_.functions) {
        // A lost connection ends the files, but the summary is still written for the files shown
        // so far.
        if (!ShowFile(function)) {
            ShowSummary();
            return DATABASE_TROUBLE;
        }
    }
    ShowSummary();
    // A failure noted along the way becomes the problem only after the whole trail is written, and
    // the outcome becomes DATABASE_TROUBLE.
    if (!trouble_.empty()) {
        *problem_ = trouble_;
        return DATABASE_TROUBLE;
    }
    return EXPLAINED;
}

} // namespace

// Runs one Trail and returns its outcome, with problem set by the Trail unless the outcome is
// EXPLAINED.
ExplainOutcome ExplainBadge(const ExplainRequest &request, std::string *trail,
                            std::string *problem) {
    Trail walk(request, problem);
    ExplainOutcome outcome = walk.Run();
    // Text is always handed back; JSON is handed back for every outcome but NOT_FOUND, where trail
    // is left as it is.
    if (!request.json) {
        *trail = walk.Text();
    } else if (outcome != NOT_FOUND) {
        *trail = walk.Json(outcome);
    }
    return outcome;
}
