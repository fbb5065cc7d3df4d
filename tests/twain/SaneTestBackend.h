#pragma once
// SANE's own test backend in a private configuration folder: SANE_CONFIG_DIR points at a folder
// of the test with a dll.conf naming only the test backend and a test.conf with the test's
// defaults, so no real scanner and nothing under /etc is involved; or such a folder naming no
// backend, for tests of our own sources. The helper that the manager starts inherits the environment.
#include "tests/support/ChildProcess.h"
#include "tests/twain/TwainTestHost.h"

#include <cmath>
#include <cstdlib>
#include <string>

namespace sanetest {

// test.conf lines the tests start from; a test appends its own (a later line wins).
inline std::string BaseTestConf()
{
    return "number_of_devices 2\n"
           "mode Color\n"
           "depth 8\n"
           "resolution 50\n"
           "test-picture \"Color pattern\"\n"
           "geometry_max 300.0\n"
           "tl_x 0.0\ntl_y 0.0\nbr_x 80.0\nbr_y 100.0\n";
}

// A private SANE configuration: SANE_CONFIG_DIR points at a folder of the test whose dll.conf
// names only the given backends (none for ""), so SANE lists no scanner of the machine's.
class PrivateConfig {
public:
    explicit PrivateConfig(const std::string& strBackends = "")
    {
        twaintest::WriteFile(m_dir.Path() + "/dll.conf", strBackends);
        setenv("SANE_CONFIG_DIR", m_dir.Path().c_str(), 1);  // a folder, never a trailing colon
        unsetenv("SANE_DEFAULT_DEVICE");
    }
    ~PrivateConfig()
    {
        unsetenv("SANE_CONFIG_DIR");
        unsetenv("SANE_DEFAULT_DEVICE");
    }
    PrivateConfig(const PrivateConfig&) = delete;
    PrivateConfig& operator=(const PrivateConfig&) = delete;
    const std::string& Folder() const { return m_dir.Path(); }

private:
    TempDir m_dir;
};

class TestBackend : public PrivateConfig {
public:
    explicit TestBackend(const std::string& strExtraConf = "") : PrivateConfig("test\n")
    {
        twaintest::WriteFile(Folder() + "/test.conf", BaseTestConf() + strExtraConf);
    }
};

// The test backend's page size in pixels: millimetres at the resolution, cut to whole pixels.
inline int PagePixels(double dMillimetres, int nDpi)
{
    return static_cast<int>(std::floor(dMillimetres * nDpi / 25.4));
}

}  // namespace sanetest
