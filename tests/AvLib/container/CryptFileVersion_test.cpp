// The rules that differ between format versions: which segments the IV
// counter reaches, how a segment's IV is formed and how share names are stored.

#include "container/CryptFileVersion.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The highest segment index that the IV counter can hold.
constexpr std::uint64_t Last = AvSegmentCipher::MaxSegmentIndex;

struct CounterCase
{
    std::uint8_t version;
    std::uint64_t first;
    std::size_t count;
    // How many of the `count` segments from `first` on lie within the counter.
    std::size_t reached;
};

TEST(CryptFileVersion, CounterLimitsOnlyVersionsThatCountSegments)
{
    const CounterCase cases[] = {
        { 1, 0, 8, 8 },
        { 1, Last + 5, 8, 8 }, // version 1 repeats one keystream anyway
        { 2, 0, 8, 8 },
        { 2, Last - 2, 8, 3 },
        { 2, Last, 8, 1 },
        { 2, Last + 1, 8, 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "version " << int(c.version) << " first " << c.first);
        EXPECT_EQ(CryptFileVersion(c.version).segmentsWithinCounter(c.first, c.count), c.reached);
    }
}

TEST(CryptFileVersion, SegmentIndexGoesIntoIvBytes6To9FromVersion2)
{
    AvAesRecord aes;
    GenerateAesKey(aes);
    const CryptoPP::SecByteBlock stored = aes.iv;

    ASSERT_TRUE(CryptFileVersion(1).keySegment(aes, 0x0A0B0C0D));
    // Version 1 leaves the stored IV as it was.
    EXPECT_EQ(aes.iv, stored);

    ASSERT_TRUE(CryptFileVersion(2).keySegment(aes, 0x0A0B0C0D));
    // Version 2 writes the index little-endian: 0x0A0B0C0D becomes 0D 0C 0B 0A in bytes 6 to 9.
    EXPECT_EQ(aes.iv[6], 0x0D);
    EXPECT_EQ(aes.iv[7], 0x0C);
    EXPECT_EQ(aes.iv[8], 0x0B);
    EXPECT_EQ(aes.iv[9], 0x0A);
    for (const int untouched : { 0, 1, 2, 3, 4, 5, 10, 11, 12, 13, 14, 15 })
        EXPECT_EQ(aes.iv[untouched], stored[untouched]) << untouched;

    // An index past the counter is refused.
    EXPECT_FALSE(CryptFileVersion(2).keySegment(aes, Last + 1));
}

TEST(CryptFileVersion, NamesAreRotatedFromVersion2AndComeBackUnchanged)
{
    const std::string name = "owner@example.com";
    for (const std::uint8_t version : { 1, 2 }) {
        SCOPED_TRACE(int(version));
        const CryptFileVersion format(version);
        std::string stored = name;
        format.scrambleName(reinterpret_cast<std::uint8_t*>(stored.data()), stored.size());
        // Version 1 stores names unchanged; version 2 changes them, and both restore the original
        // name.
        EXPECT_EQ(stored == name, version == 1);
        format.unscrambleName(reinterpret_cast<std::uint8_t*>(stored.data()), stored.size());
        EXPECT_EQ(stored, name);
    }
}

TEST(CryptFileVersion, OnlyVersionsAboveTheCurrentAreTooNew)
{
    EXPECT_FALSE(CryptFileVersion(1).isNewerThanSupported());
    EXPECT_FALSE(CryptFileVersion(2).isNewerThanSupported());
    EXPECT_TRUE(CryptFileVersion(3).isNewerThanSupported());
}

} // namespace
