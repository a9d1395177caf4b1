/*
 * Builds the seed corpus shared by the container harnesses: each seed is made by the real writer
 * in memory with chosen shares and contents, and a few are then edited in place to reach reader
 * paths the writer does not produce. makeContainer resets the key ring and adds the second account
 * first, so every seed is shared only with keys the harnesses also hold. The fixed offsets apply
 * to the layout makeContainer writes, so each edit works on a freshly made container.
 */
#include "ContainerSeeds.h"

#include "FuzzEnvironment.h"

#include "container/CCryptFile.h"
#include "container/CCryptFileCodes.h"

#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

// Byte positions in a container as makeContainer writes it; an earlier insertion would shift them.
constexpr std::size_t kVersionOffset = 40;
constexpr std::size_t kFlagsOffset = 58;
constexpr std::size_t kOwnerShareOffset = 59;
constexpr std::size_t kMultiplicandOffset = 338;

// Deterministic filler: the same linear congruential steps from the same start give identical
// bytes on every run.
std::string pattern(std::size_t size)
{
    std::string bytes(size, '\0');
    std::uint32_t state = 12345;
    for (auto& byte : bytes) {
        state = state * 1103515245u + 12345u;
        // Only bits 16 to 23 of the state survive the conversion to char.
        byte = char(state >> 16);
    }
    return bytes;
}

// A container with the given shares in order (the first is the owner's).
std::string makeContainer(const std::string& plain, const std::vector<std::uint64_t>& keyIds)
{
    // The reset clears any other keys, and adding the second account makes its AddShare below
    // succeed.
    FuzzEnvironment::instance().resetKeyring();
    FuzzEnvironment::addOtherAccount();
    const auto bytes = std::make_shared<std::string>();
    {
        CryptFileStream stream;
        FUZZ_CHECK(stream.openMemory(bytes, CryptFileStream::Mode::Create));
        std::uint32_t code = 0;
        CCryptFile container(std::move(stream), "seed.avlt", CCryptFile::Create, 0, code);
        FUZZ_CHECK(code == CryptFileCode::Ok);
        for (const std::uint64_t keyId : keyIds) {
            // Only the test key id gets the test user's name; any other id is given the second
            // account's name.
            const char* name =
                keyId == FuzzEnvironment::kTestKeyId ? FuzzEnvironment::kTestUser : FuzzEnvironment::kOtherUser;
            FUZZ_CHECK(container.AddShare(keyId, name) == CryptFileCode::Ok);
        }
        std::size_t written = 0;
        FUZZ_CHECK(container.Write(plain.data(), plain.size(), written) == CryptFileCode::Ok);
    }
    // The inner block has already ended the container and its stream, so whatever they write on
    // destruction is in these bytes.
    return *bytes;
}

} // namespace

void ContainerSeeds::write(const std::string& folder)
{
    const std::uint64_t me = FuzzEnvironment::kTestKeyId;
    const std::uint64_t other = FuzzEnvironment::kOtherKeyId;
    // The folder is joined without a separator, so it must end with one; an existing seed is
    // overwritten.
    const auto seed = [&](const std::string& name, const std::string& bytes) {
        std::ofstream file(folder + name, std::ios::binary | std::ios::trunc);
        file << bytes;
        FUZZ_CHECK(file.good());
    };

    seed("empty.avlt", makeContainer("", { me }));
    seed("one-byte.avlt", makeContainer("x", { me }));
    seed("two-segments.avlt", makeContainer(pattern(5000), { me }));
    seed("five-segments.avlt", makeContainer(pattern(20000), { me }));
    seed("shared.avlt", makeContainer(pattern(300), { me, other }));
    seed("share-after-data.avlt", makeContainer(pattern(100), { other, me }));
    seed("not-mine.avlt", makeContainer(pattern(100), { other }));

    // Made with both shares, then reopened for update and the second share removed, so the file
    // keeps a removed slot.
    const auto removed = std::make_shared<std::string>(makeContainer(pattern(300), { me, other }));
    {
        CryptFileStream stream;
        FUZZ_CHECK(stream.openMemory(removed, CryptFileStream::Mode::Update));
        std::uint32_t code = 0;
        CCryptFile container(std::move(stream), "seed.avlt", CCryptFile::Update, 0, code);
        FUZZ_CHECK(code == CryptFileCode::Ok);
        FUZZ_CHECK(container.RemoveShare(other) == CryptFileCode::Ok);
    }
    seed("removed-share.avlt", *removed);

    std::string named = makeContainer(pattern(700), { me });
    named[kFlagsOffset] = 1;
    const std::string name = "report.txt";
    // Inserts a 13-byte packet for "report.txt": one type byte, a length byte of 3 + 10 = 13
    // counting the packet itself, a zero byte and the ten name bytes.
    named.insert(kOwnerShareOffset, std::string("\x02", 1) + char(3 + name.size()) + '\0' + name);
    seed("file-name.avlt", named);

    std::string version1 = makeContainer(pattern(5000), { me, other });
    version1[kVersionOffset] = 1;
    seed("version1.avlt", version1);

    std::string smallSegments = makeContainer(pattern(1000), { me });
    smallSegments[kMultiplicandOffset] = 2;
    seed("segments-512.avlt", smallSegments);
}
