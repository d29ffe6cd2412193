// The settings store on a file system without locks (NFS without its lock service, some FUSE
// file systems), where every flock fails with ENOLCK. This program's own flock stands in for
// such a file system: the store links against it in place of the C library's.

#include <errno.h>
#include <sys/file.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "settings/settings_file.h"
#include "support/settings_files.h"

extern "C" int flock(int, int) {
    errno = ENOLCK;
    return -1;
}

namespace hp::settings {
namespace {

namespace fs = std::filesystem;
using testing::kMark;
using testing::NamesIn;
using testing::ReadBytes;
using testing::TempDir;
using testing::WriteBytes;

const std::string kLeftover = ".Ardo_Setup.ini.a1B2c3";

// Without a lock nothing says the temporary file beside the settings is not another copy's
// write in progress, so it stays; the store still reads and writes the file.
TEST(SettingsWithoutLocks, StoreWritesButLeavesOtherTemporaryFiles) {
    struct Case {
        const char* name;
        bool existing;
    };
    for (const Case c : {Case{"open", true}, Case{"create", false}}) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path path = dir / "Ardo_Setup.ini";
        if (c.existing) WriteBytes(path, kMark + "\r\n[G]\r\nk = 1\r\n");
        WriteBytes(dir / kLeftover, "another copy's write");
        {
            SettingsFile store;
            ASSERT_TRUE(c.existing ? store.Open(path) : store.Create(path));
            EXPECT_FALSE(store.IsReadOnly());
            EXPECT_EQ(NamesIn(dir.path()), (std::vector<std::string>{kLeftover, "Ardo_Setup.ini"}));
            store.SelectGroup("G");
            store.WriteInt("k", 2);
            store.Commit();
            EXPECT_FALSE(store.Changed());
        }
        EXPECT_EQ(ReadBytes(path), kMark + "\r\n[G]\r\nk = 2\r\n");
        EXPECT_EQ(ReadBytes(dir / kLeftover), "another copy's write");
    }
}

}  // namespace
}  // namespace hp::settings
