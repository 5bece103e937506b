/*
 * Turns the framework's base64 text back into bytes. A table built at compile time maps each
 * character to its six bits; the decoder checks the count and the length before it allocates, then
 * sets the bits one by one. Malformed text gives no value, not partial bytes.
 */
#include "formats/lv2/FrameworkState.h"

#include <array>

namespace lv2state
{
namespace
{
constexpr std::string_view alphabet = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";

// A state larger than this is no state of ours; the count must not allocate at will.
constexpr size_t largestState = 64u << 20;

constexpr std::array<int8_t, 256> decodingTable()
{
    std::array<int8_t, 256> table {};
    // 0 is the value of '.', so characters outside the alphabet need -1.
    for (auto& entry : table)
        entry = -1;
    for (size_t i = 0; i < alphabet.size(); ++i)
        table[static_cast<unsigned char> (alphabet[i])] = static_cast<int8_t> (i);
    return table;
}
} // namespace

std::optional<std::vector<uint8_t>> decodeFrameworkBase64 (std::string_view text)
{
    if (! text.empty() && text.back() == '\0')
        text.remove_suffix (1);

    // At most nine digits, so the count cannot overflow before it is compared with largestState.
    const auto dot = text.find ('.');
    if (dot == std::string_view::npos || dot == 0 || dot > 9)
        return std::nullopt;
    size_t count = 0;
    for (const auto digit : text.substr (0, dot))
    {
        if (digit < '0' || digit > '9')
            return std::nullopt;
        count = count * 10 + static_cast<size_t> (digit - '0');
    }
    const auto characters = text.substr (dot + 1);
    if (count > largestState || characters.size() * 6 < count * 8)
        return std::nullopt;

    static constexpr auto table = decodingTable();
    std::vector<uint8_t> bytes (count, 0);
    size_t bit = 0;
    for (const auto character : characters)
    {
        const auto value = table[static_cast<unsigned char> (character)];
        if (value < 0)
            return std::nullopt;
        // Bits past the count are dropped. "1.AB" has values 1 and 2, which set bits 0 and 7: one
        // byte, 129.
        for (int b = 0; b < 6; ++b, ++bit)
            if (((value >> b) & 1) != 0 && bit / 8 < count)
                bytes[bit / 8] = static_cast<uint8_t> (bytes[bit / 8] | (1u << (bit % 8)));
    }
    return bytes;
}
} // namespace lv2state
