// The trail as one JSON document: a tree of values built while the trail is
// walked, written at the end with two blanks of indentation a level. Texts
// are Windows-1252, as the database and the generator give them; the
// document is UTF-8.
#pragma once

#include <initializer_list>
#include <list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class JsonValue {
  public:
    static JsonValue Object();
    static JsonValue Array();
    static JsonValue Null();
    static JsonValue Text(const std::string &windows1252);
    static JsonValue Texts(const std::vector<std::string> &windows1252);
    // A column as stored: null for SQL NULL.
    static JsonValue Column(const std::optional<std::string> &windows1252);
    // An object of columns as stored, one member a column.
    static JsonValue Columns(
        std::initializer_list<std::pair<const char *, const std::optional<std::string> *>> columns);
    static JsonValue Number(long long value);
    static JsonValue Bool(bool value);

    // Adds a member to an object, or replaces the one of that name. Returns
    // the member's value.
    JsonValue &Set(const std::string &name, JsonValue value);
    // An object's member, added as an empty object when there is none.
    JsonValue &At(const std::string &name);
    // Appends to an array. Returns the appended value.
    JsonValue &Append(JsonValue value);

    // The document, ending in a line end.
    std::string Document() const;

  private:
    enum Kind { KIND_OBJECT, KIND_ARRAY, KIND_SCALAR };

    void Write(std::string *out, int level) const;

    Kind kind_ = KIND_SCALAR;
    std::string scalar_; // the JSON text of a scalar
    // Lists, so that a reference to a member or item stays good while more
    // are added.
    std::list<std::pair<std::string, JsonValue>> members_;
    std::list<JsonValue> items_;
};
