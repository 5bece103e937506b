// The host's options as the binding reads them: every integer form hosts are known to pass.
#include "formats/lv2/Options.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{
// Made-up URIDs. They differ from each other, from the type below and from the option keys, so a
// mix-up of type and key cannot match by chance.
constexpr lv2options::NumberTypes types { 1, 2, 3, 4 };
constexpr LV2_URID someOtherType = 9;
constexpr LV2_URID maxBlockLength = 20;

// An option's value as the host lays it out in memory.
struct Stored
{
    alignas (8) unsigned char bytes[8] {};

    // Copies the value's own bytes to offset `at` and leaves the rest zero; offset and value
    // together must fit the eight bytes. An int32_t of 512 fills the first four and leaves four
    // zeros.
    template <typename Value>
    static Stored of (Value value, size_t at = 0)
    {
        Stored stored;
        std::memcpy (stored.bytes + at, &value, sizeof value);
        return stored;
    }
};

// Fills the upper half of the slot, so that reading all eight bytes as one integer gives a wrong
// number instead of the value by luck.
Stored int32WithGarbageAfter (int32_t value)
{
    auto stored = Stored::of (value);
    const uint32_t garbage = 0xdeadbeefu;
    std::memcpy (stored.bytes + 4, &garbage, sizeof garbage);
    return stored;
}
} // namespace

TEST (Lv2Options, ReadsEveryIntegerFormHostsPass)
{
    // The size is what the option claims, apart from the eight bytes that are there, so a case can
    // claim 2 or 8 bytes for the same storage.
    struct Case
    {
        const char* what;
        LV2_URID type;
        uint32_t size;
        Stored value;
        std::optional<int64_t> expected;
    };
    // An atom:Int in eight bytes may be a true 64-bit number or 32 bits with garbage behind. On a
    // little-endian machine the first four bytes answer for both: 4096, 1024 and -1 all come out
    // right. 1.0e12 is whole but above 2147483647, so it is refused although the result type could
    // hold it.
    const Case cases[] {
        { "atom:Int, 4 bytes", types.atomInt, 4, Stored::of<int32_t> (512), 512 },
        { "atom:Long, 8 bytes", types.atomLong, 8, Stored::of<int64_t> (8192), 8192 },
        { "atom:Int in a 64-bit slot, stored as 64 bits", types.atomInt, 8, Stored::of<int64_t> (4096), 4096 },
        { "atom:Int in a 64-bit slot, 32 bits and garbage", types.atomInt, 8, int32WithGarbageAfter (1024), 1024 },
        { "atom:Int in a 64-bit slot, negative", types.atomInt, 8, Stored::of<int64_t> (-1), -1 },
        { "atom:Long on 4 bytes", types.atomLong, 4, Stored::of<int32_t> (256), 256 },
        { "atom:Float holding a whole number", types.atomFloat, 4, Stored::of (2048.0f), 2048 },
        { "atom:Double holding a whole number", types.atomDouble, 8, Stored::of (64.0), 64 },
        { "atom:Float with a fraction", types.atomFloat, 4, Stored::of (512.5f), std::nullopt },
        { "atom:Float, not finite", types.atomFloat, 4, Stored::of (std::numeric_limits<float>::infinity()),
          std::nullopt },
        { "atom:Double beyond 32 bits", types.atomDouble, 8, Stored::of (1.0e12), std::nullopt },
        { "atom:Int on 2 bytes", types.atomInt, 2, Stored::of<int32_t> (512), std::nullopt },
        { "atom:Float on 8 bytes", types.atomFloat, 8, Stored::of (512.0), std::nullopt },
        { "another type", someOtherType, 4, Stored::of<int32_t> (512), std::nullopt },
        { "no type", 0, 4, Stored::of<int32_t> (512), std::nullopt },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const LV2_Options_Option option { LV2_OPTIONS_INSTANCE, 0, maxBlockLength, c.size, c.type, c.value.bytes };
        EXPECT_EQ (lv2options::readWholeNumber (option, types), c.expected);
    }
    // Type and size are valid here, so the null pointer is the one reason to refuse.
    const LV2_Options_Option noValue { LV2_OPTIONS_INSTANCE, 0, maxBlockLength, 4, types.atomInt, nullptr };
    EXPECT_EQ (lv2options::readWholeNumber (noValue, types), std::nullopt);
}

TEST (Lv2Options, FindsTheInstancesOptionByKeyOnly)
{
    const auto block = Stored::of<int32_t> (1024);
    const auto portBlock = Stored::of<int32_t> (64);
    const auto rate = Stored::of (48000.0f);
    constexpr LV2_URID sampleRate = 21;
    constexpr LV2_URID nominalBlockLength = 22;

    // The port's entry comes first under the same key: a search that ignored the context would
    // return 64 instead of 1024. The entry with key 0 ends the list, and the one behind it is well
    // formed, so a scan that ran on would find 1024 where nothing is expected.
    const std::vector<LV2_Options_Option> options {
        { LV2_OPTIONS_PORT, 3, maxBlockLength, 4, types.atomInt, portBlock.bytes },
        { LV2_OPTIONS_INSTANCE, 0, sampleRate, 4, types.atomFloat, rate.bytes },
        { LV2_OPTIONS_INSTANCE, 0, maxBlockLength, 4, types.atomInt, block.bytes },
        { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr },
        // Past the end: never read.
        { LV2_OPTIONS_INSTANCE, 0, nominalBlockLength, 4, types.atomInt, block.bytes },
    };
    EXPECT_EQ (lv2options::findWholeNumber (options.data(), maxBlockLength, types), 1024);
    EXPECT_EQ (lv2options::findWholeNumber (options.data(), sampleRate, types), 48000);
    EXPECT_EQ (lv2options::findWholeNumber (options.data(), nominalBlockLength, types), std::nullopt);
    EXPECT_EQ (lv2options::findWholeNumber (nullptr, maxBlockLength, types), std::nullopt);
    // Key 0 marks the end of the list, so asking for it must not match the end entry.
    EXPECT_EQ (lv2options::findWholeNumber (options.data(), 0, types), std::nullopt);
}
