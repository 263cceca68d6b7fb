// What a text typed into the chooser's box names.
#include <gtest/gtest.h>

#include "framework/folder_chooser_window.h"

namespace {

struct TypedCase {
    const char* pszTyped;
    const char* pszExpected;
};

class TypedFolderTest : public ::testing::TestWithParam<TypedCase> {};

}  // namespace

TEST_P(TypedFolderTest, ResolvesHomeRelativeAndUncleanTexts) {
    EXPECT_EQ(ResolveTypedFolder(GetParam().pszTyped, "/home/me", "/srv/base"),
              GetParam().pszExpected);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, TypedFolderTest,
    ::testing::Values(TypedCase{"", ""}, TypedCase{"/", "/"}, TypedCase{"/tmp/", "/tmp"},
                      TypedCase{"//tmp//a/./b/../c", "/tmp/a/c"}, TypedCase{"~", "/home/me"},
                      TypedCase{"~/", "/home/me"}, TypedCase{"~/docs/", "/home/me/docs"},
                      TypedCase{"~other", "/srv/base/~other"},
                      TypedCase{"sub dir", "/srv/base/sub dir"}, TypedCase{"../up", "/srv/up"},
                      TypedCase{"/a/~", "/a/~"}));
