// The server log through a stream that fails for a while, as on a full disk:
// logging resumes when writing works again and says how much was lost.

#include "ServerLog.h"

#include <gtest/gtest.h>

#include <ostream>
#include <streambuf>
#include <string>

namespace keyserver {
namespace {

// Keeps what is written, or refuses every byte while `full`.
class FillableBuffer : public std::streambuf
{
public:
    bool full = false;
    std::string text;

protected:
    int_type overflow(int_type c) override
    {
        if (full || traits_type::eq_int_type(c, traits_type::eof()))
            return traits_type::eof();
        text.push_back(traits_type::to_char_type(c));
        return c;
    }
    std::streamsize xsputn(const char* bytes, std::streamsize count) override
    {
        if (full)
            return 0;
        text.append(bytes, static_cast<std::size_t>(count));
        return count;
    }
};

TEST(ServerLog, LinesAfterAFailedWriteAreWrittenAgainWithTheCountOfLostOnes)
{
    FillableBuffer buffer;
    std::ostream out(&buffer);
    ServerLog log(out);
    log.write("first");
    buffer.full = true;
    log.write("lost one");
    log.write("lost two");
    buffer.full = false;
    log.write("after the disk has room again");
    log.write("and on");

    EXPECT_NE(buffer.text.find(" first\n"), std::string::npos) << buffer.text;
    EXPECT_EQ(buffer.text.find("lost one"), std::string::npos);
    EXPECT_NE(buffer.text.find(" 2 log lines were lost (the log could not be written)\n"), std::string::npos)
        << buffer.text;
    EXPECT_NE(buffer.text.find(" after the disk has room again\n"), std::string::npos) << buffer.text;
    EXPECT_NE(buffer.text.find(" and on\n"), std::string::npos) << buffer.text;
    EXPECT_EQ(buffer.text.find("were lost"), buffer.text.rfind("were lost")) << "the loss is told once";
}

} // namespace
} // namespace keyserver
