/*
 * Builds a JSON tree of objects, arrays and scalars and writes it as indented text. A scalar keeps
 * its finished JSON text in scalar_, so Null, Text, Number and Bool decide its form when it is
 * made; objects and arrays keep children in insertion order. Write recurses through the tree,
 * indenting two blanks a level.
 */
#include "tools/explain/explain_json.h"

#include "shared/json_text.h"
#include "tools/view/view.h"

JsonValue JsonValue::Object() {
    JsonValue value;
    value.kind_ = KIND_OBJECT;
    return value;
}

JsonValue JsonValue::Array() {
    JsonValue value;
    value.kind_ = KIND_ARRAY;
    return value;
}

JsonValue JsonValue::Null() {
    JsonValue value;
    // The default kind is scalar, so setting the text is all a scalar needs.
    value.scalar_ = "null";
    return value;
}

JsonValue JsonValue::Text(const std::string &windows1252) {
    JsonValue value;
    value.scalar_ = JsonString(windows1252);
    return value;
}

JsonValue JsonValue::Texts(const std::vector<std::string> &windows1252) {
    JsonValue array = Array();
    for (const std::string &text : windows1252) {
        array.Append(Text(text));
    }
    return array;
}

// Each pointer in Columns is dereferenced, so none may be null.
JsonValue JsonValue::Column(const std::optional<std::string> &windows1252) {
    return windows1252 ? Text(*windows1252) : Null();
}

JsonValue JsonValue::Columns(
    std::initializer_list<std::pair<const char *, const std::optional<std::string> *>> columns) {
    JsonValue object = Object();
    for (const auto &[name, value] : columns) {
        object.Set(name, Column(*value));
    }
    return object;
}

JsonValue JsonValue::Number(long long number) {
    JsonValue value;
    value.scalar_ = std::to_string(number);
    return value;
}

JsonValue JsonValue::Bool(bool flag) {
    JsonValue value;
    value.scalar_ = flag ? "true" : "false";
    return value;
}

// Linear search by name; a replaced member keeps its place in the member order.
JsonValue &JsonValue::Set(const std::string &name, JsonValue value) {
    for (auto &member : members_) {
        if (member.first == name) {
            member.second = std::move(value);
            return member.second;
        }
    }
    members_.emplace_back(name, std::move(value));
    return members_.back().second;
}

// An existing member is returned whatever its kind; only a missing one is added as an empty
// object.
JsonValue &JsonValue::At(const std::string &name) {
    for (auto &member : members_) {
        if (member.first == name) {
            return member.second;
        }
    }
    return Set(name, Object());
}

JsonValue &JsonValue::Append(JsonValue value) {
    items_.push_back(std::move(value));
    return items_.back();
}

void JsonValue::Write(std::string *out, int level) const {
    if (kind_ == KIND_SCALAR) {
        *out += scalar_;
        return;
    }
    const bool object = kind_ == KIND_OBJECT;
    const size_t count = object ? members_.size() : items_.size();
    // An empty object or array is written on one line as {} or [].
    if (count == 0) {
        *out += object ? "{}" : "[]";
        return;
    }
    const std::string inner(static_cast<size_t>(level + 1) * 2, ' ');
    *out += object ? "{\n" : "[\n";
    size_t left = count;
    // Counts down so every child but the last ends in a comma: with two members the first gets
    // ",\n" and the second "\n".
    auto next = [&]() { *out += --left > 0 ? ",\n" : "\n"; };
    for (const auto &[name, value] : members_) {
        *out += inner + JsonUtf8String(name) + ": ";
        value.Write(out, level + 1);
        next();
    }
    for (const JsonValue &item : items_) {
        *out += inner;
        item.Write(out, level + 1);
        next();
    }
    *out += std::string(static_cast<size_t>(level) * 2, ' ');
    *out += object ? '}' : ']';
}

std::string JsonValue::Document() const {
    std::string out;
    Write(&out, 0);
    return out + "\n";
}
