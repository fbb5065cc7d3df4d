#pragma once
// Writing the user's own files: folders made private as the XDG base-directory rules ask, and
// files whose content is replaced in one step, so a reader never sees half of a key.
#include <string>

// Creates the folder and every missing parent with mode 0700; folders that exist keep their mode.
// False with the reason when one cannot be made.
bool CreateUserFolders(const std::string& strFolder, std::string& strError);

// Replaces the file's content: a new file in the same folder, created with nMode (so it is never
// readable by others, not even for a moment), written and flushed to disk, then renamed over
// the file. On failure the old file is untouched and the new one is gone.
bool ReplaceFileContent(const std::string& strPath, const std::string& strContent, unsigned nMode,
                        std::string& strError);
