/*
 * Turns raw label texts into the fixed 13-character label field: the first "&#241;" becomes one
 * byte, DecodedLabelPosition shifts later offsets back by five to match, and FormatLabel pads the
 * result to width.
 */
#include "lookup/label_text.h"

#include <cstring>

namespace {

constexpr char kTildeEntity[] = "&#241;";
constexpr size_t kTildeEntityLength = sizeof kTildeEntity - 1;
constexpr char kTildeByte = '\xF1'; // n with tilde in Windows-1252

} // namespace

void DecodeLabelText(char *text) {
    char *entity = std::strstr(text, kTildeEntity);
    if (entity != nullptr) {
        // The text only gets shorter, so it is rebuilt in its own storage.
        char *rest = entity + kTildeEntityLength;
        *entity = kTildeByte;
        std::memmove(entity + 1, rest, std::strlen(rest) + 1);
    }
    if (std::strlen(text) > kLabelTextWidth) {
        text[kLabelTextWidth] = '\0';
    }
}

size_t DecodedLabelPosition(const char *text, size_t at) {
    const char *entity = std::strstr(text, kTildeEntity);
    // Only offsets at or past the entity's end move; e.g. entity at 2, at 10: 2+6 <= 10, so 10-5
    // gives 5.
    if (entity != nullptr && static_cast<size_t>(entity - text) + kTildeEntityLength <= at) {
        return at - (kTildeEntityLength - 1);
    }
    return at;
}

void FormatLabel(char *label, const char *text) {
    size_t length = std::strlen(text);
    if (length > kLabelTextWidth) {
        length = kLabelTextWidth;
    }
    std::memcpy(label, text, length);
    // Length is at most 12 here, so at least the trailing blank is always written.
    std::memset(label + length, ' ', kLabelWidth - length);
    label[kLabelWidth] = '\0';
}
