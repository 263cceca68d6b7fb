// Typed paths worked out on their text: homes named with a tilde, cleaning, and the parent.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

#include "framework/chooser/folder_paths.h"

namespace {

std::optional<std::string> KnownHomes(const std::string& strUser) {
    if (strUser == "ann") {
        return "/home/ann";
    }
    return std::nullopt;
}

struct PathCase {
    const char* pszText;
    const char* pszExpanded;  // ExpandHome
    const char* pszResolved;  // ResolveTypedFolder from /base
};

// Named in the test list by its text, not by its bytes.
void PrintTo(const PathCase& c, std::ostream* pOut) {
    *pOut << '"' << c.pszText << '"';
}

class TildeTest : public ::testing::TestWithParam<PathCase> {};

}  // namespace

TEST_P(TildeTest, ExpandsHomesAsTypedAndResolvesThemLikeAbsolutePaths) {
    const PathCase& c = GetParam();
    EXPECT_EQ(ExpandHome(c.pszText, "/home/me", KnownHomes), c.pszExpanded);
    EXPECT_EQ(ResolveTypedFolder(c.pszText, "/home/me", "/base", KnownHomes), c.pszResolved);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, TildeTest,
    ::testing::Values(PathCase{"~", "/home/me", "/home/me"},
                      PathCase{"~/", "/home/me/", "/home/me"},
                      PathCase{"~/Do", "/home/me/Do", "/home/me/Do"},
                      PathCase{"~/.con", "/home/me/.con", "/home/me/.con"},
                      PathCase{"~ann", "/home/ann", "/home/ann"},
                      PathCase{"~ann/", "/home/ann/", "/home/ann"},
                      PathCase{"~ann/x/../y", "/home/ann/x/../y", "/home/ann/y"},
                      PathCase{"~bob/x", "~bob/x", "/base/~bob/x"},
                      PathCase{"a~/b", "a~/b", "/base/a~/b"}, PathCase{"/~/b", "/~/b", "/~/b"}));

TEST(CleanPathTest, TakesDotsAndDoubleSeparatorsAway) {
    EXPECT_EQ(CleanPath("/"), "/");
    EXPECT_EQ(CleanPath("//"), "/");
    EXPECT_EQ(CleanPath("/.."), "/");
    EXPECT_EQ(CleanPath("/a/b/../../.."), "/");
    EXPECT_EQ(CleanPath("/a//b/./c/"), "/a/b/c");
    EXPECT_EQ(CleanPath("a/../.."), "..");
    EXPECT_EQ(CleanPath("../../x"), "../../x");
    EXPECT_EQ(CleanPath("a/.."), ".");
}

TEST(ParentFolderTest, IsTheFolderAboveAndTheRootForTheTop) {
    EXPECT_EQ(ParentFolder("/srv/data/"), "/srv");
    EXPECT_EQ(ParentFolder("/srv"), "/");
    EXPECT_EQ(ParentFolder("/"), "/");
}

TEST(HiddenFolderTest, IsAnyComponentStartingWithADot) {
    EXPECT_TRUE(IsInsideHiddenFolder("/home/me/.config"));
    EXPECT_TRUE(IsInsideHiddenFolder("/home/.me/docs"));
    EXPECT_FALSE(IsInsideHiddenFolder("/home/me/a.b"));
}
