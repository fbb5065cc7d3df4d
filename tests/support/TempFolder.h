#pragma once
// A new, empty folder of the calling test's own under the system's temporary folder (portable:
// the Windows suites use it too). Empty path when none could be made.
#include <filesystem>
#include <random>
#include <string>

inline std::filesystem::path MakeTempFolder(const std::string& strPrefix)
{
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    std::random_device random;
    for (int i = 0; i < 100; ++i) {
        // create_directory refuses a folder that exists: the one made is this caller's alone.
        const std::filesystem::path folder = base / (strPrefix + std::to_string(random()));
        std::error_code error;
        if (std::filesystem::create_directory(folder, error)) {
            return folder;
        }
    }
    return {};
}
