// Containers held in memory: the same reader and writer over a buffer instead
// of a file, so that a container made in memory reads as a file and the
// other way round, and an edit reaches exactly the caller's bytes.

#include "CryptFileTest.h"

#include "container/CCryptFileCodes.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Adds only helpers for containers held in memory.
class CCryptFileMemory : public CryptFileTest
{
protected:
    // The shared_ptr lets the caller keep the buffer and see every change the container makes to
    // it. A failed openMemory fails the test but still returns the stream.
    static CryptFileStream memoryStream(std::shared_ptr<std::string> bytes, CryptFileStream::Mode mode)
    {
        CryptFileStream stream;
        EXPECT_TRUE(stream.openMemory(std::move(bytes), mode));
        return stream;
    }

    // `code` holds the open result, and on success the last Read result. The buffer is one byte
    // longer than the data, so Read runs into the end and reports EndOfData; `count` trims it.
    static std::string readMemory(const std::string& bytes, std::uint32_t& code)
    {
        CCryptFile container(memoryStream(std::make_shared<std::string>(bytes), CryptFileStream::Mode::ReadOnly),
            "memory.avlt", CCryptFile::ReadOnly, 0, code);
        if (code != CryptFileCode::Ok)
            return {};
        std::uint64_t size = 0;
        container.GetDataSize(size);
        std::string plain(size + 1, '\0');
        std::size_t count = 0;
        code = container.Read(plain.data(), plain.size(), count);
        plain.resize(count);
        return plain;
    }
};

TEST_F(CCryptFileMemory, ContainersMadeInMemoryAndInFilesReadEitherWay)
{
    const std::string plain = pattern(3 * 4096 + 77);
    const std::uint64_t bob = foreignAccount();

    // Made in memory, read as a file.
    const auto made = std::make_shared<std::string>("old bytes are replaced");
    {
        std::uint32_t code = 1;
        CCryptFile container(
            memoryStream(made, CryptFileStream::Mode::Create), "made.avlt", CCryptFile::Create, 0, code);
        ASSERT_EQ(code, CryptFileCode::Ok);
        ASSERT_EQ(container.AddShare(m_ownerKey, OwnerName), CryptFileCode::Ok);
        ASSERT_EQ(container.AddShare(bob, "bob@example.com"), CryptFileCode::Ok);
        std::size_t written = 0;
        ASSERT_EQ(container.Write(plain.data(), plain.size(), written), CryptFileCode::Ok);
    }
    // 3 × 4096 + 77 = 12365 plain bytes are stored as 12368. The owner's share, added before any
    // write, lies before DataStart, and Bob's comes after the data.
    EXPECT_EQ(made->size(), DataStart + plain.size() + 3 + ShareLength); // padded to 16, one share after the data
    const std::string file = path("from-memory.avlt");
    ASSERT_TRUE(writeWholeFile(file, *made));
    forgetFileKeys();
    std::uint32_t code = 1;
    EXPECT_EQ(readContents(file, &code), plain);
    EXPECT_EQ(code, CryptFileCode::EndOfData);

    // Made as a file, read in memory.
    const std::string fromFile = makeContainer(path("to-memory.avlt"), plain);
    forgetFileKeys();
    EXPECT_EQ(readMemory(fromFile, code), plain);
    EXPECT_EQ(code, CryptFileCode::EndOfData);
}

TEST_F(CCryptFileMemory, ShareEditsChangeTheCallersBytesInPlace)
{
    // 500 plain bytes pad to 512, so DataStart + 512 covers the headers and all the data.
    const std::string before = makeContainer(path("edit.avlt"), pattern(500));
    const std::uint64_t bob = foreignAccount();
    const auto bytes = std::make_shared<std::string>(before);
    {
        std::uint32_t code = 1;
        CCryptFile container(
            memoryStream(bytes, CryptFileStream::Mode::Update), "edit.avlt", CCryptFile::Update, 0, code);
        ASSERT_EQ(code, CryptFileCode::Ok);
        ASSERT_EQ(container.AddShare(bob, "bob@example.com"), CryptFileCode::Ok);
    }
    // Bob's share is appended to the caller's buffer.
    ASSERT_EQ(bytes->size(), before.size() + ShareLength);
    EXPECT_EQ(bytes->compare(0, DataStart + 512, before, 0, DataStart + 512), 0); // headers and data untouched

    std::uint32_t code = 1;
    CCryptFile reread(memoryStream(bytes, CryptFileStream::Mode::ReadOnly), "edit.avlt", CCryptFile::ReadOnly, 0, code);
    ASSERT_EQ(code, CryptFileCode::Ok);
    ShareNameList shares;
    ASSERT_EQ(reread.GetShares(shares), CryptFileCode::Ok);
    const ShareNameList expected = { { OwnerName, m_ownerKey }, { "bob@example.com", bob } };
    EXPECT_EQ(shares, expected);
}

TEST_F(CCryptFileMemory, StreamsThatCannotServeAreRefused)
{
    struct Case
    {
        const char* name;
        bool open;
        int kind;
        std::uint32_t code;
    };
    // An unopened stream fails in read and create alike; kind 3 is refused even on an open stream.
    const Case cases[] = {
        { "NotOpen", false, CCryptFile::ReadOnly, CryptFileCode::OpenFailed },
        { "NotOpenForCreating", false, CCryptFile::Create, CryptFileCode::OpenFailed },
        { "UnknownKind", true, 3, CryptFileCode::BadArgument },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CryptFileStream stream;
        if (c.open) {
            ASSERT_TRUE(stream.openMemory(std::make_shared<std::string>(), CryptFileStream::Mode::Update));
        }
        std::uint32_t code = 0;
        CCryptFile container(std::move(stream), "refused.avlt", c.kind, 0, code);
        EXPECT_EQ(code, c.code);
    }
}

TEST_F(CCryptFileMemory, SignatureIsCheckedOnAStreamWithoutMovingIt)
{
    const std::string good = makeContainer(path("signed.avlt"), "x");
    struct Case
    {
        std::string bytes;
        std::uint32_t code;
    };
    // Whether the check passes or fails, the stream is left at position 5.
    const Case cases[] = {
        { good, CryptFileCode::Ok },
        { "plain text, not a container", CryptFileCode::PacketTruncated },
        { good.substr(0, 10), CryptFileCode::PacketTruncated },
    };
    for (const auto& c : cases) {
        CryptFileStream stream = memoryStream(std::make_shared<std::string>(c.bytes), CryptFileStream::Mode::ReadOnly);
        stream.seek(5);
        EXPECT_EQ(CCryptFile::CheckFileSignature(stream, "signed.avlt"), c.code) << c.bytes.size();
        EXPECT_EQ(stream.position(), 5u);
    }
}

} // namespace
