// Writing containers: pieces and segments, rewriting in place, growth with
// trailing shares, seeking and resizing, header writes and their failures.

#include "CryptFileTest.h"

#include "container/CCryptFileCodes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include <unistd.h>

namespace {

// The key ring, except that a new file key is a copy of the model's key
// under a fresh id.
class ModelKeySource : public AvKeySource
{
public:
    // Lookups and imports go straight to the process-wide key ring, so the keys the fixture
    // creates stay visible to the container.
    std::shared_ptr<const AvKeyPrivate> FindPrivateKey(std::uint64_t keyId) const override
    {
        return ring().FindPrivateKey(keyId);
    }
    std::shared_ptr<const AvKeyPublic> FindPublicKey(std::uint64_t keyId) const override
    {
        return ring().FindPublicKey(keyId);
    }
    std::shared_ptr<const AvKeyAES> FindFileKey(std::uint64_t keyId) const override
    {
        return ring().FindFileKey(keyId);
    }
    bool ImportFileKey(std::uint64_t keyId, std::string_view keyBytes) override
    {
        return ring().ImportFileKey(keyId, keyBytes);
    }
    std::uint64_t activeCryptKeyID() const override { return ring().activeCryptKeyID(); }
    // A new file key is the model's key exported and imported again under another id.
    std::uint64_t NewFileKey() override
    {
        // The model key's raw record is exported into a buffer of the record's full raw size;
        // `length` is passed in and out by reference.
        std::string raw(AvAesRecord::kRawSize, '\0');
        std::uint32_t length = std::uint32_t(raw.size());
        EXPECT_TRUE(ring().FindFileKey(modelKeyId)->toRaw(reinterpret_cast<std::uint8_t*>(raw.data()), length));
        std::uint64_t keyId = 0;
        // Ids are drawn until one is nonzero and not already a file key in the ring, so the copy
        // never replaces an existing key.
        do {
            keyId = NewKeyId();
        } while (keyId == 0 || ring().FindFileKey(keyId));
        EXPECT_TRUE(ring().ImportFileKey(keyId, raw));
        return keyId;
    }

    // Set by createWithKeyOf before the container is built; NewFileKey reads it.
    std::uint64_t modelKeyId = 0;

private:
    static AvKeyring& ring() { return AvKeyring::instance(); }
};

class CCryptFileWrite : public CryptFileTest
{
protected:
    // Creates a container whose file key is a copy of `model`'s, so that equal
    // contents give equal ciphertext.
    std::unique_ptr<CCryptFile> createWithKeyOf(const std::string& file, std::uint64_t modelKeyId)
    {
        // The model id is set before construction, so any new file key the container asks for is a
        // copy of the model.
        m_modelKeys.modelKeyId = modelKeyId;
        std::uint32_t code = 0;
        auto container = std::make_unique<CCryptFile>(file, CCryptFile::Create, 0, code, m_modelKeys);
        EXPECT_EQ(code, 0u);
        // The owner share is added at once; without it, writes fail with NoShares, as
        // ClosingWithoutOwnerShareLogsAndLeavesAnEmptyFile shows.
        EXPECT_EQ(container->AddShare(m_ownerKey, OwnerName), 0u);
        return container;
    }

    ModelKeySource m_modelKeys;
};

TEST_F(CCryptFileWrite, OneWriteAndManyPiecesGiveTheSameFile)
{
    const std::string plain = pattern(5000);
    const std::string whole = makeContainer(path("whole.avlt"), plain);
    // The 64-bit value at offset 42 of the one-write container is used as the model's file key id.
    const std::uint64_t keyId = read64(whole, 42);

    // The sizes test pieces below, at and just over 16 and 4096 bytes; with 4095, for example, the
    // pieces are 4095 and 905 bytes.
    for (const std::size_t pieceSize : { 1u, 7u, 16u, 100u, 4095u, 4096u, 4097u }) {
        SCOPED_TRACE(pieceSize);
        // The same file name is reused for each size; Create starts it anew each time.
        const std::string file = path("pieces.avlt");
        {
            // The block ends the container's life before the file is read back.
            auto container = createWithKeyOf(file, keyId);
            for (std::size_t at = 0; at < plain.size(); at += pieceSize) {
                // The last piece is cut to what remains, so the total is always exactly 5000
                // bytes.
                const std::size_t length = std::min(pieceSize, plain.size() - at);
                std::size_t written = 0;
                ASSERT_EQ(container->Write(plain.data() + at, length, written), 0u);
                ASSERT_EQ(written, length);
            }
        }
        const std::string bytes = readWholeFile(file);
        ASSERT_EQ(bytes.size(), whole.size());
        // Everything from the data header on; before it the share differs (random padding).
        EXPECT_EQ(bytes.substr(DataHeaderOffset), whole.substr(DataHeaderOffset));
    }
}

TEST_F(CCryptFileWrite, WriteLeavesTheCallersBufferAlone)
{
    // 8192 bytes give several blocks; the copy proves Write did not encrypt in place through the
    // non-const pointer it was given.
    std::string plain = pattern(8192);
    const std::string copy = plain;
    std::uint32_t code = 0;
    CCryptFile container(path("buffer.avlt"), CCryptFile::Create, 0, code);
    ASSERT_EQ(container.AddShare(m_ownerKey, OwnerName), 0u);
    std::size_t written = 0;
    ASSERT_EQ(container.Write(plain.data(), plain.size(), written), 0u);
    EXPECT_EQ(plain, copy);
}

TEST_F(CCryptFileWrite, TenThenSixBytesFillOneBlock)
{
    const std::string file = path("ten.avlt");
    {
        std::uint32_t code = 0;
        CCryptFile container(file, CCryptFile::Create, 0, code);
        ASSERT_EQ(container.AddShare(m_ownerKey, OwnerName), 0u);
        std::size_t written = 0;
        ASSERT_EQ(container.Write("0123456789", 10, written), 0u);
        // Ten bytes leave a 16-byte block short by 6; the next six fill it, so the count drops to
        // 0.
        EXPECT_EQ(container.padCount(), 6);
        ASSERT_EQ(container.Write("abcdef", 6, written), 0u);
        EXPECT_EQ(container.padCount(), 0);
    }
    const std::string bytes = readWholeFile(file);
    // 356 is DataStart (340) plus the 16 data bytes, with no padding left.
    EXPECT_EQ(bytes.size(), 356u);
    EXPECT_EQ(read64(bytes, 330), 27u);
    EXPECT_EQ(bytes[339], 0);
    // Forgetting the file keys makes readContents unwrap the key from the owner share instead of
    // finding it in the ring.
    forgetFileKeys();
    EXPECT_EQ(readContents(file), "0123456789abcdef");
}

// New content under the old file key would share its keystream with the old
// content (OFB), so a container opened for update takes no data in any form,
// and the file stays byte for byte as it was.
TEST_F(CCryptFileWrite, UpdateModeRefusesDataAndLeavesTheFileAsItWas)
{
    struct Case
    {
        const char* name;
        std::function<std::uint32_t(CCryptFile&)> change;
    };
    // Seed 2 makes the appended bytes differ from the original contents.
    const std::string more = pattern(6000, 2);
    const Case cases[] = {
        { "overwrite inside",
            [](CCryptFile& c) {
                // Starting at 7 shows that a refused write sets the count back to 0.
                std::size_t written = 7;
                // 5000 lies inside the 12388 data bytes (3 * 4096 + 100), so this write would
                // overwrite rather than grow.
                EXPECT_EQ(c.Seek(5000, CCryptFile::FromStart), 0u);
                const std::uint32_t code = c.Write("!", 1, written);
                EXPECT_EQ(written, 0u);
                return code;
            } },
        { "append",
            [&more](CCryptFile& c) {
                std::size_t written = 0;
                EXPECT_EQ(c.Seek(0, CCryptFile::FromEnd), 0u);
                return c.Write(more.data(), more.size(), written);
            } },
        { "empty write",
            [](CCryptFile& c) {
                std::size_t written = 0;
                return c.Write("", 0, written);
            } },
        { "grow", [](CCryptFile& c) { return c.SetSize(20000); } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = path("update.avlt");
        const std::string plain = pattern(3 * 4096 + 100);
        const std::string before = makeContainer(file, plain);
        // Opening for update must then unwrap the old file key from the owner share.
        forgetFileKeys();
        {
            std::uint32_t code = 0;
            CCryptFile container(file, CCryptFile::Update, 0, code);
            ASSERT_EQ(code, 0u);
            // Every case, even the empty write, gets the same refusal code.
            EXPECT_EQ(c.change(container), CryptFileCode::ContentUnderOldKey);
        }
        // The container closed at the end of the block, yet the file matches its earlier bytes
        // exactly.
        EXPECT_EQ(readWholeFile(file), before);
        forgetFileKeys();
        EXPECT_EQ(readContents(file), plain);
    }
}

// Shares still change in update mode; a share added after the data lands
// behind it and opens the unchanged contents.
TEST_F(CCryptFileWrite, UpdateModeAddsTrailingSharesWithoutTouchingTheData)
{
    const std::uint64_t bob = newAccount();
    const std::string file = path("grow.avlt");
    const std::string plain = pattern(6100);
    const std::string before = makeContainer(file, plain);
    forgetFileKeys();
    {
        std::uint32_t code = 0;
        CCryptFile container(file, CCryptFile::Update, 0, code);
        ASSERT_EQ(code, 0u);
        ASSERT_EQ(container.AddShare(bob, "bob"), 0u);
    }
    const std::string bytes = readWholeFile(file);
    // The file grows by exactly one share, which is appended after the data.
    EXPECT_EQ(bytes.size(), before.size() + ShareLength);
    // The region from DataStart to the old end, data header and data included, is copied
    // unchanged.
    EXPECT_EQ(bytes.substr(DataStart, before.size() - DataStart), before.substr(DataStart));
    // The trailing share holds bob's key id 4 bytes into it.
    EXPECT_EQ(read64(bytes, bytes.size() - ShareLength + 4), bob);
    forgetFileKeys();
    ring().ForgetPrivateKey(m_ownerKey); // bob's share must open it
    EXPECT_EQ(readContents(file), plain);
}

TEST_F(CCryptFileWrite, EmptyWriteBeforeCloseKeepsLaterShares)
{
    const std::uint64_t bob = newAccount();
    const std::string file = path("emptywrite.avlt");
    {
        std::uint32_t code = 0;
        CCryptFile container(file, CCryptFile::Create, 0, code);
        ASSERT_EQ(container.AddShare(m_ownerKey, OwnerName), 0u);
        ASSERT_EQ(container.AddShare(bob, "bob"), 0u);
        std::size_t written = 0;
        ASSERT_EQ(container.Write("", 0, written), 0u); // writes the header area only
    }
    // 340 is the header area with the owner share; one more share length is bob's, and no data
    // bytes follow.
    EXPECT_EQ(readWholeFile(file).size(), 340u + ShareLength);
    std::uint32_t code = 0;
    CCryptFile container(file, CCryptFile::ReadOnly, 0, code);
    ShareNameList names;
    container.GetShares(names);
    // Shares are listed in the order they were added, owner first.
    EXPECT_EQ(names, (ShareNameList{ { OwnerName, m_ownerKey }, { "bob", bob } }));
}

TEST_F(CCryptFileWrite, SeekPastTheEndFillsTheGapWithZeros)
{
    const std::string file = path("gap.avlt");
    {
        std::uint32_t code = 0;
        CCryptFile container(file, CCryptFile::Create, 0, code);
        ASSERT_EQ(container.AddShare(m_ownerKey, OwnerName), 0u);
        // Before the first write, seeking to position 0 is refused with SeekBeforeDataStart.
        EXPECT_EQ(container.Seek(0, CCryptFile::FromStart), CryptFileCode::SeekBeforeDataStart);
        std::size_t written = 0;
        ASSERT_EQ(container.Write("head", 4, written), 0u);
        // Seeking 8996 bytes past the end of "head" leaves a gap that the next write fills with
        // zeros.
        ASSERT_EQ(container.Seek(9000, CCryptFile::FromStart), 0u);
        std::uint64_t position = 0;
        EXPECT_EQ(container.Tell(position), 0u);
        EXPECT_EQ(position, 9000u);
        ASSERT_EQ(container.Write("tail", 4, written), 0u);
        // After "tail" the data ends at 9004; +5 from the end gives 9009 and -9005 from there
        // gives 4, as Tell then confirms.
        EXPECT_EQ(container.Seek(5, CCryptFile::FromEnd), 0u);
        EXPECT_EQ(container.Seek(-9005, CCryptFile::FromCurrent), 0u);
        EXPECT_EQ(container.Tell(position), 0u);
        EXPECT_EQ(position, 4u);
        // A negative absolute position and an unknown origin (7) are both rejected as BadArgument.
        EXPECT_EQ(container.Seek(-5, CCryptFile::FromStart), CryptFileCode::BadArgument);
        EXPECT_EQ(container.Seek(0, 7), CryptFileCode::BadArgument);
    }
    forgetFileKeys();
    // The 9009 seek wrote nothing, so the contents end at 9004: "head", 8996 zeros, "tail".
    EXPECT_EQ(readContents(file), "head" + std::string(8996, '\0') + "tail");
}

TEST_F(CCryptFileWrite, SetSizeGrowsWithZerosAndRefusesToShrink)
{
    const std::string file = path("size.avlt");
    {
        std::uint32_t code = 0;
        CCryptFile container(file, CCryptFile::Create, 0, code);
        ASSERT_EQ(container.AddShare(m_ownerKey, OwnerName), 0u);
        // Growing an empty container adds 5000 zero bytes.
        ASSERT_EQ(container.SetSize(5000), 0u);
        std::uint64_t size = 0;
        EXPECT_EQ(container.GetDataSize(size), 0u);
        EXPECT_EQ(size, 5000u);
        std::uint64_t position = 1;
        EXPECT_EQ(container.Tell(position), 0u);
        EXPECT_EQ(position, 0u); // the position stays where it was
        std::size_t written = 0;
        // Writing at position 0 overwrites the first two of those zeros.
        ASSERT_EQ(container.Write("ab", 2, written), 0u);
        // Any size below the current 5000 is refused; the same size is accepted and changes
        // nothing.
        EXPECT_EQ(container.SetSize(10), CryptFileCode::ShrinkNotSupported);
        EXPECT_EQ(container.SetSize(5000), 0u);
    }
    forgetFileKeys();
    EXPECT_EQ(readContents(file), "ab" + std::string(4998, '\0'));

    std::uint32_t code = 0;
    CCryptFile container(file, CCryptFile::ReadOnly, 0, code);
    // A read-only container refuses any resize, growing included.
    EXPECT_EQ(container.SetSize(6000), CryptFileCode::ReadOnly);
    EXPECT_EQ(container.Seek(7000, CCryptFile::FromStart), 0u);
    std::uint64_t position = 0;
    container.Tell(position);
    EXPECT_EQ(position, 5000u); // a read-only container stops at the end
}

TEST_F(CCryptFileWrite, ReadOnlyContainerRefusesWritesAndNeverFlushes)
{
    const std::string file = path("ro.avlt");
    const std::string bytes = makeContainer(file, "abc");
    {
        std::uint32_t code = 0;
        CCryptFile container(file, CCryptFile::ReadOnly, 0, code);
        // Starting at 1 shows that a refused write sets the count back to 0.
        std::size_t written = 1;
        EXPECT_EQ(container.Write("x", 1, written), CryptFileCode::ReadOnly);
        EXPECT_EQ(written, 0u);
        // Flushing and closing with a flush both report FlushReadOnly; the file bytes stay as they
        // were.
        EXPECT_EQ(container.Flush(CCryptFile::DirtyAll), CryptFileCode::FlushReadOnly);
        EXPECT_EQ(container.Close(true), CryptFileCode::FlushReadOnly);
    }
    EXPECT_EQ(readWholeFile(file), bytes);
}

TEST_F(CCryptFileWrite, SecondFlushHasNothingToDo)
{
    std::uint32_t code = 0;
    CCryptFile container(path("flush.avlt"), CCryptFile::Create, 0, code);
    ASSERT_EQ(container.AddShare(m_ownerKey, OwnerName), 0u);
    // The first flush writes the pending headers; the second finds nothing dirty.
    EXPECT_EQ(container.Flush(CCryptFile::DirtyAll), 0u);
    EXPECT_EQ(container.Flush(CCryptFile::DirtyAll), CryptFileCode::NothingDirty);
    // Truncating to 0 is a shrink and is refused the same way as SetSize.
    EXPECT_EQ(container.Truncate(0), CryptFileCode::ShrinkNotSupported);
}

TEST_F(CCryptFileWrite, ClosingWithoutOwnerShareLogsAndLeavesAnEmptyFile)
{
    const std::string file = path("noowner.avlt");
    {
        std::uint32_t code = 0;
        CCryptFile container(file, CCryptFile::Create, 0, code);
        ASSERT_EQ(code, 0u);
        std::size_t written = 0;
        // Without an owner share, the first write fails before anything is written.
        EXPECT_EQ(container.Write("x", 1, written), CryptFileCode::NoShares);
    }
    // The file was created on disk but holds no bytes.
    EXPECT_TRUE(std::filesystem::exists(file));
    EXPECT_EQ(readWholeFile(file), "");
    const std::vector<std::string> lines = logLines();
    ASSERT_EQ(lines.size(), 1u);
    // The refused write leaves exactly this one log line.
    EXPECT_EQ(lines[0], "ERROR   An attempt was made to write encrypted data without setting the owner of the file.");
}

TEST_F(CCryptFileWrite, HeaderWriteFailureIsReported)
{
    // On Linux, /dev/full opens for writing but every write fails for lack of space; elsewhere the
    // test is skipped.
    if (::access("/dev/full", W_OK) != 0)
        GTEST_SKIP() << "/dev/full is not writable here";
    std::uint32_t code = 0;
    CCryptFile container("/dev/full", CCryptFile::Create, 0, code);
    ASSERT_EQ(code, 0u);
    ASSERT_EQ(container.AddShare(m_ownerKey, OwnerName), 0u);
    std::size_t written = 0;
    // The header write fails first, so no data is counted as written.
    EXPECT_EQ(container.Write("x", 1, written), CryptFileCode::HeaderWrite);
    EXPECT_EQ(written, 0u);
    const std::vector<std::string> lines = logLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "ERROR   A stream error occurred while writing headers for /dev/full");
}

TEST_F(CCryptFileWrite, WritingNeedsTheFileKey)
{
    const std::string file = path("nokey.avlt");
    // The only other share belongs to an account whose private key the ring lacks.
    makeContainer(file, "abc", { { foreignAccount(), "bob" } });
    // With the owner's private key and the file keys gone, no share in the file can be unwrapped.
    ring().ForgetPrivateKey(m_ownerKey);
    forgetFileKeys();
    std::uint32_t code = 0;
    // Opening for update still succeeds without the file key.
    CCryptFile container(file, CCryptFile::Update, 0, code);
    ASSERT_EQ(code, 0u);
    EXPECT_EQ(container.RemoveShare(m_ownerKey), 0u);
    // Removing a share leaves headers to rewrite, and closing then reports NoFileKeyAccess.
    EXPECT_EQ(container.Close(false), CryptFileCode::NoFileKeyAccess);
}

// A header area that cannot be rewritten at its old length (here: two shares
// before the data) must never be rewritten, or the data would be misplaced.
TEST_F(CCryptFileWrite, HeaderAreaOfOtherLengthIsNeverRewritten)
{
    const std::uint64_t bob = newAccount();
    const std::string file = path("twoinheader.avlt");
    std::string bytes = makeContainer(file, "abc", { { bob, "bob" } });
    // Bob's share is cut from the end of the file.
    const std::string bobShare = bytes.substr(bytes.size() - ShareLength);
    bytes.resize(bytes.size() - ShareLength);
    // It is reinserted at DataHeaderOffset, right after the owner share (59 + 270 = 329), so two
    // shares now precede the data.
    bytes.insert(DataHeaderOffset, bobShare);
    ASSERT_TRUE(writeWholeFile(file, bytes));
    forgetFileKeys();
    {
        std::uint32_t code = 0;
        CCryptFile container(file, CCryptFile::Update, 0, code);
        ASSERT_EQ(code, 0u);
        // The data now starts one share length later, at 610.
        EXPECT_EQ(container.dataStartOffset(), DataStart + ShareLength);
        EXPECT_EQ(container.RemoveShare(bob), 0u);
        // Closing refuses to assemble headers that would no longer fit the old length.
        EXPECT_EQ(container.Close(false), CryptFileCode::HeaderAssembly);
    }
    // Nothing was written: the file keeps the patched bytes and still reads back as "abc".
    EXPECT_EQ(readWholeFile(file), bytes);
    EXPECT_EQ(readContents(file), "abc");
}

// The info packet is written back as it was read, whatever its banner.
TEST_F(CCryptFileWrite, LongerBannerIsKeptOnRewrite)
{
    const std::string file = path("banner.avlt");
    std::string bytes = makeContainer(file, pattern(5000));
    // Five bytes go in at HeaderOffset, and byte 1 is set to 42, which is 37 plus those five
    // bytes.
    bytes.insert(37, " v2.0");
    bytes[1] = 42;
    ASSERT_TRUE(writeWholeFile(file, bytes));
    forgetFileKeys();
    const std::uint64_t bob = newAccount();
    {
        std::uint32_t code = 0;
        CCryptFile container(file, CCryptFile::Update, 0, code);
        ASSERT_EQ(code, 0u);
        ASSERT_EQ(container.AddShare(bob, "bob"), 0u);
        ASSERT_EQ(container.Close(true), 0u); // every header written back
    }
    const std::string after = readWholeFile(file);
    // The first 42 bytes, the lengthened banner included, come back unchanged after the headers
    // are rewritten.
    EXPECT_EQ(after.substr(0, 42), bytes.substr(0, 42));
    forgetFileKeys();
    EXPECT_EQ(readContents(file), pattern(5000));
}

// A file name packet found in a file is written back with the headers; one
// without a name cannot be written, and the file is then left as it was.
TEST_F(CCryptFileWrite, FileNamePacketIsKeptOrRefused)
{
    struct Case
    {
        const char* name;
        std::string packet;
        std::uint32_t closeCode;
        const char* logLine;
    };
    // The first packet carries the name "a.txt"; the second carries no name.
    const Case cases[] = {
        { "named", std::string("\x02\x08\x00", 3) + "a.txt", 0, "" },
        { "empty", std::string("\x02\x03\x00", 3), CryptFileCode::HeaderAssembly,
            "ERROR   The file %s could not be written because filename(1,2) was written incorrectly." },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = path(std::string(c.name) + ".avlt");
        std::string bytes = makeContainer(file, pattern(50));
        bytes[58] = 0; // flags as written; reading the packet sets them
        // The packet goes in at OwnerShareOffset, ahead of the owner share.
        bytes.insert(OwnerShareOffset, c.packet);
        ASSERT_TRUE(writeWholeFile(file, bytes));
        forgetFileKeys();
        clearLog();
        {
            std::uint32_t code = 0;
            CCryptFile container(file, CCryptFile::Update, 0, code);
            ASSERT_EQ(code, 0u);
            // Reading the container must have parsed the packet, whatever byte 58 says.
            EXPECT_EQ(container.parsedFlags() & CCryptFile::ParsedFileName, CCryptFile::ParsedFileName);
            // Adding a share makes closing rewrite the headers, packet included.
            ASSERT_EQ(container.AddShare(newAccount(), "bob"), 0u);
            EXPECT_EQ(container.Close(false), c.closeCode);
        }
        const std::string after = readWholeFile(file);
        if (c.closeCode == 0) {
            // The packet sits where it was put, the flag byte reads 1 again, and the file grows by
            // one share.
            EXPECT_EQ(after.substr(OwnerShareOffset, c.packet.size()), c.packet);
            EXPECT_EQ(after[58], 1);
            EXPECT_EQ(after.size(), bytes.size() + ShareLength);
            forgetFileKeys();
            EXPECT_EQ(readContents(file), pattern(50));
        } else {
            // A refused rewrite leaves the file exactly as it was written above.
            EXPECT_EQ(after, bytes);
            const std::vector<std::string> lines = logLines();
            ASSERT_FALSE(lines.empty());
            // The log line names the container's path in place of "%s".
            EXPECT_EQ(lines[0], withPath(c.logLine, file));
        }
    }
}

} // namespace
