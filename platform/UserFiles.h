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

// Whether a file may hold secrets of the user's, such as a private key: a regular file of this
// user, reached without a link, that no one else can read or write (Windows: not a link; its
// folder's access list is the profile's and is not checked). False with the reason otherwise;
// a missing file is false as well.
bool IsPrivateUserFile(const std::string& strPath, std::string& strWhy);
// Whether a file that every user may read is not one every user may change (links followed): a
// regular file without write permission for others (Windows: not checked, true when it exists).
bool IsNotWritableByEveryone(const std::string& strPath, std::string& strWhy);
