/*
 * Escapes control characters and bytes that are not valid UTF-8 before names from others are
 * printed. escape walks the text, copying printable ASCII as it is. For a non-ASCII byte it asks
 * sequenceLength whether a well-formed UTF-8 sequence starts there, to be copied whole.
 */
#include "TerminalText.h"

#include <cstdio>

namespace {

std::string hexEscape(const char* form, unsigned value)
{
    char text[8];
    std::snprintf(text, sizeof text, form, value);
    return text;
}

// The length of the well-formed UTF-8 sequence at `i`, or 0.
std::size_t sequenceLength(const std::string& text, std::size_t i)
{
    const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(text[at]); };
    const unsigned char lead = byte(i);
    std::size_t length = 0;
    unsigned minimum = 0;
    unsigned value = 0;
    // The lead ranges leave out 0xC0, 0xC1 and bytes above 0xF4, which can only start overlong or
    // out-of-range sequences.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        minimum = 0x80;
        value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        minimum = 0x800;
        value = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        minimum = 0x10000;
        value = lead & 0x07;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is invalid.
    if (i + length > text.size())
        return 0;
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80)
            return 0;
        value = (value << 6) | (byte(i + k) & 0x3F);
    }
    const bool surrogate = value >= 0xD800 && value <= 0xDFFF;
    // Rejects overlong forms, values past U+10FFFF and surrogates: "\xE0\x80\xAF" decodes to 0x2F,
    // below 0x800, and gives 0.
    return value < minimum || value > 0x10FFFF || surrogate ? 0 : length;
}

} // namespace

std::string TerminalText::escape(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x20 || byte == 0x7F) {
            out += hexEscape("\\x%02x", byte);
            ++i;
            continue;
        }
        if (byte < 0x80) {
            out += text[i++];
            continue;
        }
        const std::size_t length = sequenceLength(text, i);
        // Only the bad lead byte is escaped here; the continuation bytes after it start no
        // sequence and are escaped one by one in later rounds.
        if (length == 0) {
            out += hexEscape("\\x%02x", byte);
            ++i;
            continue;
        }
        // U+0080 to U+009F: the C1 controls (0x9B alone starts an escape sequence).
        const auto second = static_cast<unsigned char>(text[i + 1]);
        if (length == 2 && byte == 0xC2 && second < 0xA0)
            out += hexEscape("\\u%04x", second);
        else
            out.append(text, i, length);
        i += length;
    }
    return out;
}
