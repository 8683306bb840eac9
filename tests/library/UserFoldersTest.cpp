/*
 * Tests for configFolder: with XDG_CONFIG_HOME unset it returns the home's config folder, an
 * absolute value replaces that folder, and an empty or relative value is ignored.
 */
#include "library/UserFolders.h"
#include "tests/support/TestPaths.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace gk::test;

namespace
{
// Sets XDG_CONFIG_HOME for one test (ScopedHome has unset it).
struct ScopedConfigHome
{
    // Overwrites any current value; the destructor unsets the variable instead of restoring it,
    // which is right only because ScopedHome left it unset.
    explicit ScopedConfigHome (const char* value) { ::setenv ("XDG_CONFIG_HOME", value, 1); }
    ~ScopedConfigHome() { ::unsetenv ("XDG_CONFIG_HOME"); }
};
} // namespace

TEST (UserFolders, ConfigFolderIsHomeConfigWithoutXdgConfigHome)
{
    const ScopedHome home;
    EXPECT_EQ (gk::configFolder(), home.config());
}

TEST (UserFolders, ConfigFolderFollowsAnAbsoluteXdgConfigHome)
{
    const ScopedHome home;
    const auto elsewhere = home.get().getChildFile ("elsewhere");
    const ScopedConfigHome config (elsewhere.getFullPathName().toRawUTF8());
    EXPECT_EQ (gk::configFolder(), elsewhere);
}

TEST (UserFolders, RelativeOrEmptyXdgConfigHomeIsIgnored)
{
    const ScopedHome home;
    for (const char* value : { "", "relative/config" })
    {
        const ScopedConfigHome config (value);
        EXPECT_EQ (gk::configFolder(), home.config()) << value;
    }
}
