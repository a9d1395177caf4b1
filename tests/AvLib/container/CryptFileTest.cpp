/*
 * Implements the container-test fixture: each test gets a temporary home whose data folder holds
 * the containers and the log, and a freshly reset process-wide key ring whose owner key pair is
 * active. Helpers build containers through CCryptFile's public interface, read them back whole and
 * split the log into lines. Free functions read and patch little-endian fields and fill path
 * templates. SetUp fixes the data folder and owner key that every helper relies on, so it must run
 * first; TearDown undoes it in reverse order.
 */
#include "CryptFileTest.h"

#include "crypto/AvCredentials.h"
#include "crypto/SecureString.h"
#include "log/AvLog.h"

#include <fstream>

void CryptFileTest::SetUp()
{
    AvTempHome::SetUp();
    m_dataFolder = dataFolder();
    // The ring is process-wide, so it is reset before new credentials and keys go in; otherwise
    // keys from an earlier test would still be found.
    ring().Reset();
    ring().setCredentials(AvCredentials(OwnerName, SecureString("correct horse"), 0));
    m_ownerKey = ring().CreateKeyPair();
    ring().setActiveCryptKeyID(m_ownerKey);

    AvLog::setLogPath(m_dataFolder + "Ardentvault.log");
    AvLog::setEnabled(true);
}

void CryptFileTest::TearDown()
{
    // Resetting the ring first means no key survives into the next test, even if the temporary
    // home is reused.
    ring().Reset();
    // Logging is disabled before the path is cleared, so no line is written to an empty path while
    // the home is torn down.
    AvLog::setEnabled(false);
    AvLog::setLogPath(std::string());
    AvTempHome::TearDown();
}

std::uint64_t CryptFileTest::newAccount()
{
    return ring().CreateKeyPair();
}

std::uint64_t CryptFileTest::foreignAccount()
{
    // The pair is created and its private half is dropped at once, so only the public key stays in
    // the ring.
    const std::uint64_t id = ring().CreateKeyPair();
    ring().ForgetPrivateKey(id);
    return id;
}

std::string CryptFileTest::makeContainer(
    const std::string& file, const std::string& plain, const std::vector<std::pair<std::uint64_t, std::string>>& others)
{
    {
        std::uint32_t code = 0;
        CCryptFile container(file, CCryptFile::Create, 0, code);
        EXPECT_EQ(code, 0u);
        EXPECT_EQ(container.AddShare(m_ownerKey, OwnerName), 0u);
        for (const auto& [keyId, name] : others)
            EXPECT_EQ(container.AddShare(keyId, name), 0u);
        std::size_t written = 0;
        // The plain text goes in one Write call; the closing brace below then ends the container
        // so its bytes are on disk before they are read.
        EXPECT_EQ(container.Write(plain.data(), plain.size(), written), 0u);
        EXPECT_EQ(written, plain.size());
    }
    return readWholeFile(file);
}

std::string CryptFileTest::readContents(const std::string& file, std::uint32_t* code)
{
    std::uint32_t result = 0;
    CCryptFile container(file, CCryptFile::ReadOnly, 0, result);
    EXPECT_EQ(result, 0u);
    std::uint64_t size = 0;
    container.GetDataSize(size);
    // Asking for one byte more than the data size makes Read reach the end of the data, so `last`
    // carries the end-of-data result rather than a plain success.
    std::string plain(size + 1, '\0'); // one more, to meet the end of the data
    std::size_t count = 0;
    const std::uint32_t last = container.Read(plain.data(), plain.size(), count);
    plain.resize(count);
    if (code)
        *code = last;
    return plain;
}

std::string CryptFileTest::logText() const
{
    return readWholeFile(m_dataFolder + "Ardentvault.log");
}

std::vector<std::string> CryptFileTest::logLines() const
{
    std::vector<std::string> lines;
    const std::string text = logText();
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        // A trailing newline adds no empty last line, because `start` then equals the text size
        // and the loop stops; an empty line in the middle is kept as "".
        std::string line = text.substr(start, end - start);
        // "hh:mm:ss.mmm LEVEL   text": drop the time stamp.
        if (const std::size_t blank = line.find(' '); blank != std::string::npos)
            line.erase(0, blank + 1);
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

std::string withPath(std::string line, const std::string& path)
{
    // The search resumes after the inserted path, so a "%s" inside the path itself is never
    // replaced again.
    for (std::size_t at = line.find("%s"); at != std::string::npos; at = line.find("%s", at + path.size()))
        line.replace(at, 2, path);
    return line;
}

void CryptFileTest::clearLog() const
{
    // Opening with trunc and dropping the stream at once empties the log file.
    std::ofstream(m_dataFolder + "Ardentvault.log", std::ios::trunc);
}

std::string CryptFileTest::pattern(std::size_t size, unsigned seed)
{
    std::string bytes(size, '\0');
    // The seed is mixed into the start state, so seed 1 and seed 2 give different sequences of the
    // same length.
    unsigned state = seed * 2654435761u + 12345u;
    for (auto& byte : bytes) {
        state = state * 1103515245u + 12345u;
        // Each byte is bits 16 to 23 of the state after one linear congruential step.
        byte = char(state >> 16);
    }
    return bytes;
}

std::uint64_t read64(const std::string& bytes, std::size_t offset)
{
    std::uint64_t value = 0;
    for (int i = 7; i >= 0; --i)
        value = (value << 8) | static_cast<unsigned char>(bytes.at(offset + i));
    return value;
}

std::uint16_t read16(const std::string& bytes, std::size_t offset)
{
    return std::uint16_t(
        static_cast<unsigned char>(bytes.at(offset)) | (static_cast<unsigned char>(bytes.at(offset + 1)) << 8));
}

void put64(std::string& bytes, std::size_t offset, std::uint64_t value)
{
    for (int i = 0; i < 8; ++i)
        bytes.at(offset + i) = char(value >> (8 * i));
}
