#pragma once
// What every child process we start shares, header-only so the helper-process code stays free of
// other sources: the argument vector posix_spawn takes, attributes that give the child
// default signal handling and no blocked signal, whatever the parent ignores or blocks, and the
// closing of every descriptor the child is not given.
#include <signal.h>
#include <spawn.h>
#include <string>
#include <vector>

// The program, the arguments, then a null; the pointers stay valid as long as the strings do.
inline std::vector<char*> ChildArgv(const std::string& strProgram, const std::vector<std::string>& args)
{
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(strProgram.c_str()));
    for (const std::string& s : args) {
        argv.push_back(const_cast<char*>(s.c_str()));
    }
    argv.push_back(nullptr);
    return argv;
}

// Initialises attr; the caller destroys it with posix_spawnattr_destroy.
inline void InitChildSignals(posix_spawnattr_t& attr)
{
    posix_spawnattr_init(&attr);
    sigset_t all;
    sigfillset(&all);
    posix_spawnattr_setsigdefault(&attr, &all);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
}

// Closes, in the child before it runs the program, every descriptor from nFirst on: ours are
// close-on-exec, but those Zavo inherited from its own parent (a session manager's, a
// terminal's) are not, and no child of ours is meant to hold them. Added after the file actions
// that place the child's descriptors below nFirst.
inline void CloseChildDescriptorsFrom(posix_spawn_file_actions_t& actions, int nFirst)
{
    posix_spawn_file_actions_addclosefrom_np(&actions, nFirst);
}
