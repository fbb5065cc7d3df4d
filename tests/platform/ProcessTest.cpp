/*
 * Tests where CNamedMutex keeps the single-instance lock and that it refuses a second holder. Each
 * case prepares a candidate lock folder, points the XDG variables at temporary folders and builds
 * two mutexes of one name in this process. The first must get the lock, either in the candidate or
 * in zavo-run below the data folder; the second must report that it exists already. The
 * environment belongs to the whole process, so both tests save the variables before changing them.
 */
#include "platform/Process.h"

#include "tests/support/ChildProcess.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// lstat looks at the entry itself, so a link counts even when its target is gone. Any failure, not
// just a missing entry, gives false.
bool Exists(const std::string& path)
{
    struct stat st { };
    return ::lstat(path.c_str(), &st) == 0;
}

// Puts a variable of the test's environment back as it was.
class SavedVariable {
public:
    explicit SavedVariable(const char* name) : m_name(name)
    {
        const char* value = std::getenv(name);
        // An unset variable and one set to an empty text are different states, and the destructor
        // has to restore the right one.
        m_bSet = value != nullptr;
        m_value = m_bSet ? value : "";
    }
    ~SavedVariable() { m_bSet ? setenv(m_name, m_value.c_str(), 1) : unsetenv(m_name); }

private:
    // Just the pointer is kept, so the name must outlive this object; the tests pass literals.
    const char* m_name;
    bool m_bSet;
    std::string m_value;
};

// The lock's folder is used only when it is this user's own; otherwise the lock moves into the
// data folder, and a second copy is refused there just the same. Each case has its own temporary
// root, data folder and environment, so the machine's own /tmp/zavo-<uid> is never touched.
TEST(NamedMutex, ALockFolderThatIsNotOursMovesTheLockIntoTheDataFolder)
{
    // Declared ahead of the loop, so the old values also come back when a failed ASSERT leaves the
    // test early.
    const SavedVariable runtime("XDG_RUNTIME_DIR");
    const SavedVariable config("XDG_CONFIG_HOME");
    const std::string uid = std::to_string(::getuid());
    enum class EPlace { Missing, Folder, Link, File };
    struct Case {
        const char* name;
        bool bSession;  // the folder is $XDG_RUNTIME_DIR rather than <root>/zavo-<uid>
        EPlace place;
        mode_t mode;
        bool bForeign;  // owned by another user (needs root to set up)
        bool bFallback;
    };
    const std::vector<Case> cases{
        {"missing: made with mode 0700", false, EPlace::Missing, 0, false, false},
        {"ours with mode 0700", false, EPlace::Folder, 0700, false, false},
        {"ours with mode 0777", false, EPlace::Folder, 0777, false, true},
        {"another user's", false, EPlace::Folder, 0700, true, true},
        {"a link to a folder of ours", false, EPlace::Link, 0700, false, true},
        {"a plain file", false, EPlace::File, 0600, false, true},
        {"session folder of ours", true, EPlace::Folder, 0700, false, false},
        {"session folder of mode 0755", true, EPlace::Folder, 0755, false, true},
        {"session folder of another user", true, EPlace::Folder, 0700, true, true},
    };
    for (const Case& c : cases) {
        if (c.bForeign && ::geteuid() != 0) {
            std::printf("skipped (needs root to give a folder away): %s\n", c.name);
            continue;
        }
        TempDir root;
        TempDir data;
        const std::string place = root.Path() + (c.bSession ? "/session" : "/zavo-" + uid);
        const std::string target = root.Path() + "/target";
        switch (c.place) {
        case EPlace::Missing: break;
        case EPlace::Folder:
            ASSERT_EQ(::mkdir(place.c_str(), 0700), 0);
            // mkdir's mode is cut by the umask: with 022, a request for 0777 would give 0755.
            // chmod sets the exact mode of the case.
            ASSERT_EQ(::chmod(place.c_str(), c.mode), 0);
            // Without a foreign owner the expression is plain 0 and the check passes with nothing
            // changed.
            ASSERT_EQ(c.bForeign ? ::chown(place.c_str(), 65534, 65534) : 0, 0);
            break;
        case EPlace::Link:
            // The target is the user's own with mode 0700, so being a link is all that can rule
            // this place out.
            ASSERT_EQ(::mkdir(target.c_str(), c.mode), 0);
            ASSERT_EQ(::symlink(target.c_str(), place.c_str()), 0);
            break;
        case EPlace::File: std::ofstream(place) << "x"; break;
        }
        if (c.bSession) {
            setenv("XDG_RUNTIME_DIR", place.c_str(), 1);
        } else {
            // A value left from the machine's session would otherwise offer a folder outside the
            // temporary root.
            unsetenv("XDG_RUNTIME_DIR");
        }
        setenv("XDG_CONFIG_HOME", data.Path().c_str(), 1);

        // Starts at a value other than the expected 0, so the constructor must have written the
        // result.
        DWORD dwFirst = 1;
        CNamedMutex first("Zavo", dwFirst, root.Path());
        EXPECT_EQ(dwFirst, 0u) << c.name;
        const std::string lockFolder = c.bFallback ? data.Path() + "/zavo-run" : place;
        EXPECT_TRUE(Exists(lockFolder + "/Zavo.lock")) << c.name;
        struct stat st { };
        EXPECT_EQ(::lstat(lockFolder.c_str(), &st), 0) << c.name;
        // The mask takes in the set-id and sticky bits as well, so the folder must have exactly
        // 0700.
        EXPECT_EQ(st.st_mode & 07777, 0700u) << c.name;
        if (c.bFallback) {
            const std::string why = "The single-instance lock is kept in " + lockFolder + ": " + place +
                                    " is not a folder of this user with mode 0700";
            // Compares the start of the reason; text may follow the part that is checked.
            EXPECT_EQ(first.GetFallbackReason().substr(0, why.size()), why) << c.name;
            // In the link case this shows that the lock was not made through the link, in the
            // folder it points to.
            EXPECT_FALSE(Exists(target + "/Zavo.lock")) << c.name;
        } else {
            EXPECT_EQ(first.GetFallbackReason(), "") << c.name;
        }

        DWORD dwSecond = 0;
        // The first mutex is still alive here and holds the lock. Both were declared after the
        // temporary folders, so they are destroyed before them.
        CNamedMutex second("Zavo", dwSecond, root.Path());
        EXPECT_EQ(dwSecond, ERROR_ALREADY_EXISTS) << c.name;
    }
}

// A squatted lock folder on a new account: no data folder exists yet, and the lock still has its
// place, made with its parents before anything else.
TEST(NamedMutex, ASquattedLockFolderOnANewAccountStillGivesALock)
{
    const SavedVariable runtime("XDG_RUNTIME_DIR");
    const SavedVariable config("XDG_CONFIG_HOME");
    struct Case {
        const char* name;
        bool bSession;  // squatted through $XDG_RUNTIME_DIR rather than <root>/zavo-<uid>
        mode_t mode;
        bool bForeign;
    };
    for (const Case& c : {Case{"session folder of mode 0755", true, 0755, false},
                          Case{"session folder of another user", true, 0700, true},
                          Case{"another user's zavo-<uid>", false, 0700, true}}) {
        if (c.bForeign && ::geteuid() != 0) {
            std::printf("skipped (needs root to give a folder away): %s\n", c.name);
            continue;
        }
        TempDir root;
        TempDir home;
        const std::string place = root.Path() + (c.bSession ? "/session" : "/zavo-" + std::to_string(::getuid()));
        ASSERT_EQ(::mkdir(place.c_str(), 0700), 0);
        ASSERT_EQ(::chmod(place.c_str(), c.mode), 0);
        ASSERT_EQ(c.bForeign ? ::chown(place.c_str(), 65534, 65534) : 0, 0);
        c.bSession ? setenv("XDG_RUNTIME_DIR", place.c_str(), 1) : unsetenv("XDG_RUNTIME_DIR");
        // Neither "new" nor ".config" exists yet, so with zavo-run there are three levels to make.
        const std::string data = home.Path() + "/new/.config";
        setenv("XDG_CONFIG_HOME", data.c_str(), 1);

        DWORD dwFirst = 1;
        CNamedMutex first("Zavo", dwFirst, root.Path());
        EXPECT_EQ(dwFirst, 0u) << c.name << ": " << first.GetFallbackReason();
        EXPECT_TRUE(Exists(data + "/zavo-run/Zavo.lock")) << c.name;
        // The parents are checked as well as the last folder: each level made on the way must be
        // 0700, not what the umask would leave.
        for (const std::string& folder : {home.Path() + "/new", data, data + "/zavo-run"}) {
            struct stat st { };
            EXPECT_EQ(::lstat(folder.c_str(), &st), 0) << folder;
            EXPECT_EQ(st.st_mode & 07777, 0700u) << folder;
        }
        // rfind from position 0 can match at the very start alone, so this is a test for the
        // prefix.
        EXPECT_EQ(first.GetFallbackReason().rfind("The single-instance lock is kept in " + data + "/zavo-run: ", 0), 0u)
            << first.GetFallbackReason();
        DWORD dwSecond = 0;
        CNamedMutex second("Zavo", dwSecond, root.Path());
        EXPECT_EQ(dwSecond, ERROR_ALREADY_EXISTS) << c.name;
    }
}

}  // namespace
