// The one folder walk: files in name order, links never followed, the
// program's own folders never entered, and a caller's rule (the desktop's
// block list) asked about every folder and file met below the protected ones.

#include "files/FolderWalk.h"

#include "AvTempHome.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

namespace fs = std::filesystem;

namespace {

class FolderWalkTest : public AvTempHome
{
protected:
    void SetUp() override
    {
        AvTempHome::SetUp();
        m_root = home() + "/walk";
        for (const char* name : { "b.txt", "a/one.txt", "a/private/secret.txt", "a/skip.txt", "own/keys.db" }) {
            fs::create_directories(fs::path(path(name)).parent_path());
            ASSERT_TRUE(writeWholeFile(path(name), name));
        }
        fs::create_directory_symlink(m_root, path("a/loop"));
    }

    std::string path(const std::string& name) const { return m_root + "/" + name; }

    std::string m_root;
};

TEST_F(FolderWalkTest, ACallersRuleLeavesFoldersAndFilesOutBelowTheProtectedOnes)
{
    std::set<std::string> asked;
    const FolderWalk::Result result =
        FolderWalk::walk(m_root, { path("own") }, [&](const std::string& candidate, bool isFolder) {
            asked.insert(candidate + (isFolder ? "/" : ""));
            return candidate == path("a/private") || candidate == path("a/skip.txt");
        });
    EXPECT_EQ(result.files, (std::vector<std::string>{ path("a/one.txt"), path("b.txt") }));
    EXPECT_EQ(result.protectedSkipped, (std::vector<std::string>{ path("own") }));
    EXPECT_TRUE(result.unreadable.empty());
    // Neither the protected folder nor what lies below a left-out folder, nor
    // the link, is put to the rule.
    EXPECT_EQ(asked,
        (std::set<std::string>{
            path("a") + "/", path("a/one.txt"), path("a/private") + "/", path("a/skip.txt"), path("b.txt") }));

    // Without a rule everything but the protected folder and the link is listed.
    EXPECT_EQ(FolderWalk::walk(m_root, { path("own") }).files,
        (std::vector<std::string>{
            path("a/one.txt"), path("a/private/secret.txt"), path("a/skip.txt"), path("b.txt") }));
}

} // namespace
