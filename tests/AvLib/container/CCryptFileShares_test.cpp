// The share list: adding, removing, renaming and replacing shares, free
// slots, and what reaches the file.

#include "CryptFileTest.h"

#include "container/CCryptFileCodes.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

class CCryptFileShares : public CryptFileTest
{
protected:
    // Starts `code` at 1, so the expectation fails if the constructor never writes the result
    // code; it does not rely on the caller's zero.
    std::unique_ptr<CCryptFile> open(const std::string& file, int kind)
    {
        std::uint32_t code = 1;
        auto container = std::make_unique<CCryptFile>(file, kind, 0, code);
        EXPECT_EQ(code, 0u);
        return container;
    }

    // Collects the visible share names through GetShares and expects it to return 0; on failure
    // the list is returned as GetShares left it.
    static ShareNameList sharesOf(const CCryptFile& container)
    {
        ShareNameList names;
        EXPECT_EQ(container.GetShares(names), 0u);
        return names;
    }
};

// Every refused AddShare must leave the list at the owner's single share and the dirty flags as
// they were. Only the invalid key ids, 0 and all ones, write a log line.
TEST_F(CCryptFileShares, AddShareFailures)
{
    const std::uint64_t unknown = 0x1234;
    std::uint32_t code = 0;
    CCryptFile container(path("add.avlt"), CCryptFile::Create, 0, code);
    ASSERT_EQ(container.AddShare(m_ownerKey, OwnerName), 0u);

    struct Case
    {
        std::uint64_t keyId;
        std::uint32_t code;
        const char* logLine;
    };
    // The owner's key again gives AlreadyShared; 0x1234, for which no public key is known, gives
    // NoPublicKey.
    for (const Case c : { Case{ m_ownerKey, CryptFileCode::AlreadyShared, "" },
             Case{ 0, CryptFileCode::InvalidKey, "ERROR   The given key for Bob is invalid" },
             Case{ ~std::uint64_t(0), CryptFileCode::InvalidKey, "ERROR   The given key for Bob is invalid" },
             Case{ unknown, CryptFileCode::NoPublicKey, "" } }) {
        SCOPED_TRACE(c.keyId);
        clearLog();
        // Captured before each attempt, so a refused add that still marks something for writing is
        // caught.
        const std::uint32_t dirtyBefore = container.dirtyFlags();
        EXPECT_EQ(container.AddShare(c.keyId, "Bob"), c.code);
        EXPECT_EQ(container.shareList().size(), 1u);
        EXPECT_EQ(container.dirtyFlags(), dirtyBefore);
        const std::vector<std::string> lines = logLines();
        // An empty expected line stands for "nothing may be logged".
        if (*c.logLine == '\0')
            EXPECT_TRUE(lines.empty());
        else
            EXPECT_EQ(lines, std::vector<std::string>{ c.logLine });
    }
}

// With the owner's private key and all cached file keys gone, an Update container cannot add bob:
// the result is NoFileKeyAccess and exactly one error line is logged.
TEST_F(CCryptFileShares, AddShareWithoutTheFileKey)
{
    const std::string file = path("nokey.avlt");
    makeContainer(file, "abc");
    ring().ForgetPrivateKey(m_ownerKey);
    forgetFileKeys();
    const std::uint64_t bob = newAccount();
    auto container = open(file, CCryptFile::Update);
    clearLog();
    EXPECT_EQ(container->AddShare(bob, "bob"), CryptFileCode::NoFileKeyAccess);
    EXPECT_EQ(logLines(), std::vector<std::string>{ "ERROR   An AES private key could not be retrieved for the user" });
}

TEST_F(CCryptFileShares, ReadOnlyAndEmptyListRefusals)
{
    const std::string file = path("refuse.avlt");
    makeContainer(file, "abc");
    {
        auto container = open(file, CCryptFile::ReadOnly);
        EXPECT_EQ(container->AddShare(newAccount(), "x"), CryptFileCode::ReadOnly);
        EXPECT_EQ(container->RemoveShare(m_ownerKey), CryptFileCode::ReadOnly);
        EXPECT_EQ(container->SetShareName(m_ownerKey, "x"), CryptFileCode::ReadOnly);
        EXPECT_EQ(container->SetShares({ { "x", m_ownerKey } }), CryptFileCode::ReadOnly);
        // Preset to a non-empty value, so the check shows that ShareName clears the name when it
        // reports NoSuchEntry.
        std::string name = "left over";
        // The container holds only the owner's share at index 0, so index 1 does not exist.
        EXPECT_EQ(container->ShareName(1, name), CryptFileCode::NoSuchEntry);
        EXPECT_EQ(name, "");
    }
    std::uint32_t code = 0;
    // A new container has no shares yet. RemoveShare on it gives RemoveFromEmptyList, and
    // SetShares with an empty list gives EmptyShareList.
    CCryptFile fresh(path("fresh.avlt"), CCryptFile::Create, 0, code);
    EXPECT_EQ(fresh.RemoveShare(m_ownerKey), CryptFileCode::RemoveFromEmptyList);
    EXPECT_EQ(fresh.SetShares({}), CryptFileCode::EmptyShareList);
    ASSERT_EQ(fresh.AddShare(m_ownerKey, OwnerName), 0u);
    // 0x999 is on no list, so both calls report NoSuchShare once the owner's share exists.
    EXPECT_EQ(fresh.RemoveShare(0x999), CryptFileCode::NoSuchShare);
    EXPECT_EQ(fresh.SetShareName(0x999, "x"), CryptFileCode::NoSuchShare);
}

// Opening marks nothing. A share added after the owner's only dirties the trailing shares.
// Removing the owner also dirties the header area, where its share sits at OwnerShareOffset.
TEST_F(CCryptFileShares, FirstShareIsTheOwnersAndLaterOnesTrail)
{
    const std::string file = path("dirty.avlt");
    makeContainer(file, "abc");
    auto container = open(file, CCryptFile::Update);
    EXPECT_EQ(container->dirtyFlags(), 0u);
    EXPECT_EQ(container->AddShare(newAccount(), "bob"), 0u);
    EXPECT_EQ(container->dirtyFlags(), CCryptFile::DirtyTrailingShares);
    EXPECT_EQ(container->RemoveShare(m_ownerKey), 0u);
    EXPECT_EQ(container->dirtyFlags(), CCryptFile::DirtyTrailingShares | CCryptFile::DirtyHeaderArea);
}

// Removing bob rewrites his slot in place instead of closing the gap, so the file size and every
// other byte stay the same. The slot stays visible in shareList but not in GetShares.
TEST_F(CCryptFileShares, DeletedShareKeepsItsPlaceWithIdAllOnesAndZeros)
{
    const std::uint64_t bob = newAccount();
    const std::uint64_t carol = newAccount();
    const std::string file = path("deleted.avlt");
    const std::string before = makeContainer(file, pattern(20), { { bob, "bob" }, { carol, "carol" } });
    forgetFileKeys();
    {
        auto container = open(file, CCryptFile::Update);
        ASSERT_EQ(container->RemoveShare(bob), 0u);
        EXPECT_EQ(sharesOf(*container), (ShareNameList{ { OwnerName, m_ownerKey }, { "carol", carol } }));
    }
    const std::string after = readWholeFile(file);
    ASSERT_EQ(after.size(), before.size());
    // Trailing shares start right after the padded data: pattern(20) pads to 32 bytes, so bob's
    // share, the first trailing one, begins at DataStart + 32.
    const std::size_t bobShare = DataStart + 32;
    EXPECT_EQ(after[bobShare], 0x03);
    EXPECT_EQ(read16(after, bobShare + 1), ShareLength);
    // Eight bytes at offset 4 hold the key id; a deleted share has all of them 0xFF.
    EXPECT_EQ(after.substr(bobShare + 4, 8), std::string(8, '\xFF'));
    EXPECT_EQ(static_cast<unsigned char>(after[bobShare + 12]), 130u);
    // The name field runs from NameFieldOffset to the end of the share, 257 bytes, and is zeroed.
    EXPECT_EQ(after.substr(bobShare + NameFieldOffset, ShareLength - NameFieldOffset), std::string(257, '\0'));
    EXPECT_EQ(after.substr(bobShare + ShareLength), before.substr(bobShare + ShareLength)); // carol untouched
    EXPECT_EQ(after.substr(0, bobShare), before.substr(0, bobShare));

    forgetFileKeys();
    auto reread = open(file, CCryptFile::ReadOnly);
    // On reading, the deleted slot is still an entry, at index 1 and at its old file position.
    // GetShares skips it, so only the owner and carol are named.
    ASSERT_EQ(reread->shareList().size(), 3u);
    EXPECT_TRUE(reread->shareList()[1].tags.isDeleted());
    EXPECT_EQ(reread->shareList()[1].tags.position, bobShare);
    EXPECT_EQ(sharesOf(*reread), (ShareNameList{ { OwnerName, m_ownerKey }, { "carol", carol } }));
}

// Removing the owner frees the slot in the header area, and the next AddShare takes it. Dave
// becomes entry 0 at OwnerShareOffset, the size is unchanged and everything from the data header
// on is untouched.
TEST_F(CCryptFileShares, RemovedOwnerSlotIsReusedInTheHeaderArea)
{
    const std::uint64_t bob = newAccount();
    const std::uint64_t carol = newAccount();
    const std::uint64_t dave = newAccount();
    const std::string file = path("owner.avlt");
    const std::string plain = pattern(4500);
    const std::string before = makeContainer(file, plain, { { bob, "bob" }, { carol, "carol" } });
    forgetFileKeys();
    {
        auto container = open(file, CCryptFile::Update);
        ASSERT_EQ(container->RemoveShare(m_ownerKey), 0u);
        ASSERT_EQ(container->AddShare(dave, "Dave"), 0u);
        EXPECT_EQ(container->shareList()[0].key->keyId, dave);
        EXPECT_EQ(container->shareList()[0].tags.position, OwnerShareOffset);
    }
    const std::string after = readWholeFile(file);
    ASSERT_EQ(after.size(), before.size());
    // Dave's key id is written at offset 4 of the owner slot.
    EXPECT_EQ(read64(after, OwnerShareOffset + 4), dave);
    EXPECT_EQ(after.substr(DataHeaderOffset), before.substr(DataHeaderOffset)); // data and trailing shares

    forgetFileKeys();
    // With the owner's, bob's and carol's private keys forgotten, the read that follows succeeds
    // through dave's share.
    ring().ForgetPrivateKey(m_ownerKey);
    ring().ForgetPrivateKey(bob);
    ring().ForgetPrivateKey(carol);
    auto reread = open(file, CCryptFile::ReadOnly);
    // Read back as "dave" although added as "Dave"; the rename test below also shows stored names
    // coming back lowercase.
    EXPECT_EQ(sharesOf(*reread), (ShareNameList{ { "dave", dave }, { "bob", bob }, { "carol", carol } }));
    std::string contents(plain.size(), '\0');
    std::size_t count = 0;
    // A read of exactly the plain text's length reports EndOfData along with the full contents.
    EXPECT_EQ(reread->Read(contents.data(), contents.size(), count), CryptFileCode::EndOfData);
    EXPECT_EQ(contents, plain);
}

// The same keys in another order, with "Bob" for the stored "bob", are taken as no change. Nothing
// is marked dirty and the file stays byte for byte the same.
TEST_F(CCryptFileShares, SetSharesInAnotherOrderChangesNothing)
{
    const std::uint64_t bob = newAccount();
    const std::string file = path("same.avlt");
    const std::string before = makeContainer(file, "abc", { { bob, "bob" } });
    forgetFileKeys();
    {
        auto container = open(file, CCryptFile::Update);
        ASSERT_EQ(container->SetShares({ { "Bob", bob }, { OwnerName, m_ownerKey } }), 0u);
        EXPECT_EQ(container->dirtyFlags(), 0u);
    }
    EXPECT_EQ(readWholeFile(file), before);
}

// SetShares drops bob first, then carol takes his freed slot. Key 0x5151, with no known public
// key, is skipped without failing the call, and dave is appended as a new share.
TEST_F(CCryptFileShares, SetSharesRemovesFirstThenReusesSlotsAndSkipsUnknownKeys)
{
    const std::uint64_t bob = newAccount();
    const std::uint64_t carol = newAccount();
    const std::uint64_t dave = newAccount();
    const std::uint64_t noKey = 0x5151;
    const std::string file = path("replace.avlt");
    const std::string before = makeContainer(file, "abc", { { bob, "bob" } });
    forgetFileKeys();
    {
        auto container = open(file, CCryptFile::Update);
        ASSERT_EQ(container->SetShares(
                      { { OwnerName, m_ownerKey }, { "carol", carol }, { "nobody", noKey }, { "dave", dave } }),
            0u);
        EXPECT_EQ(
            sharesOf(*container), (ShareNameList{ { OwnerName, m_ownerKey }, { "carol", carol }, { "dave", dave } }));
    }
    const std::string after = readWholeFile(file);
    EXPECT_EQ(after.size(), before.size() + ShareLength); // carol took bob's slot, dave was appended
    // "abc" pads to 16 bytes, so the first trailing share starts at DataStart + 16 and its key id
    // 4 bytes further on.
    EXPECT_EQ(read64(after, DataStart + 16 + 4), carol);
    EXPECT_EQ(read64(after, DataStart + 16 + ShareLength + 4), dave);
}

TEST_F(CCryptFileShares, RenameReachesTheFile)
{
    const std::uint64_t bob = newAccount();
    const std::string file = path("rename.avlt");
    makeContainer(file, "abc", { { bob, "123456789" } });
    forgetFileKeys();
    {
        auto container = open(file, CCryptFile::Update);
        ASSERT_EQ(container->SetShares({ { OwnerName, m_ownerKey }, { " Bob@Example.com", bob } }), 0u);
        EXPECT_EQ(container->dirtyFlags(), CCryptFile::DirtyTrailingShares);
    }
    forgetFileKeys();
    auto reread = open(file, CCryptFile::ReadOnly);
    EXPECT_EQ(sharesOf(*reread), (ShareNameList{ { OwnerName, m_ownerKey }, { "bob@example.com", bob } }));
}

// Shares can change before any data exists. The owner, removed and added again, returns to its
// slot ahead of bob, and the header is first written with the Write of "abc".
TEST_F(CCryptFileShares, SharesCanBeAddedBeforeTheHeaderIsWritten)
{
    const std::uint64_t bob = newAccount();
    const std::string file = path("early.avlt");
    {
        std::uint32_t code = 0;
        CCryptFile container(file, CCryptFile::Create, 0, code);
        ASSERT_EQ(container.AddShare(m_ownerKey, OwnerName), 0u);
        ASSERT_EQ(container.AddShare(bob, "bob"), 0u);
        ASSERT_EQ(container.RemoveShare(m_ownerKey), 0u);
        ASSERT_EQ(container.AddShare(m_ownerKey, OwnerName), 0u); // back into the owner's slot
        std::size_t written = 0;
        ASSERT_EQ(container.Write("abc", 3, written), 0u);
    }
    forgetFileKeys();
    auto reread = open(file, CCryptFile::ReadOnly);
    EXPECT_EQ(sharesOf(*reread), (ShareNameList{ { OwnerName, m_ownerKey }, { "bob", bob } }));
}

TEST_F(CCryptFileShares, RewrittenTrailingSharesEndTheFileSoStaleBytesNeverBecomeShares)
{
    const std::uint64_t bob = newAccount();
    const std::string file = path("stale.avlt");
    std::string bytes = makeContainer(file, "stale bytes follow");
    const std::size_t end = bytes.size();
    // Unrecorded bytes after the data: filler the reader stops at, then a copy
    // of the owner's share that it never reaches.
    const std::string ownerShare = bytes.substr(OwnerShareOffset, ShareLength);
    // Past the recorded end come ShareLength bytes of 0xfa, where the share reader stops, and then
    // a copy of the owner's share that it never reaches.
    bytes += std::string(ShareLength, '\xfa') + ownerShare;
    ASSERT_TRUE(writeWholeFile(file, bytes));
    forgetFileKeys();
    {
        auto container = open(file, CCryptFile::Update);
        EXPECT_EQ(sharesOf(*container), (ShareNameList{ { OwnerName, m_ownerKey } }));
        ASSERT_EQ(container->AddShare(bob, "bob"), 0u);
    }
    // Bob's share takes the filler's place and the file ends right after it, so the copied owner
    // share is cut off instead of being read as a share later.
    EXPECT_EQ(readWholeFile(file).size(), end + ShareLength);
    forgetFileKeys();
    auto reread = open(file, CCryptFile::ReadOnly);
    EXPECT_EQ(sharesOf(*reread), (ShareNameList{ { OwnerName, m_ownerKey }, { "bob", bob } }));
}

TEST_F(CCryptFileShares, FlagsAnnouncingAMissingFileNameDoNotStopAShareChange)
{
    const std::uint64_t bob = newAccount();
    const std::string file = path("flags.avlt");
    std::string bytes = makeContainer(file, "named in the flags only");
    // Byte 21 of the header is set to 0x11, whose bit 0 announces a file name packet. No packet
    // follows, yet the share change must still succeed.
    bytes[HeaderOffset + 21] = 0x11; // bit 0: a file name packet follows, but none does
    ASSERT_TRUE(writeWholeFile(file, bytes));
    forgetFileKeys();
    {
        auto container = open(file, CCryptFile::Update);
        ASSERT_EQ(container->AddShare(bob, "bob"), 0u);
        // An explicit Close reports the result of writing the changed shares; 0 here despite the
        // flag.
        EXPECT_EQ(container->Close(false), 0u);
    }
    const std::string rewritten = readWholeFile(file);
    EXPECT_EQ(rewritten.size(), bytes.size() + ShareLength);
    // The flag byte is rewritten exactly as it was read, not cleared.
    EXPECT_EQ(rewritten[HeaderOffset + 21], 0x11); // kept as read
    forgetFileKeys();
    auto reread = open(file, CCryptFile::ReadOnly);
    EXPECT_EQ(sharesOf(*reread), (ShareNameList{ { OwnerName, m_ownerKey }, { "bob", bob } }));
    EXPECT_EQ(readContents(file), "named in the flags only");
}

} // namespace
