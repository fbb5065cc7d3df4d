#include "platform/ActionLog.h"

#include "platform/files/AppendFile.h"
#include "platform/process/Process.h"
#include "platform/TimeZone.h"
#include "platform/files/UserFiles.h"

#include <cstdio>
#include <mutex>

bool* g_bInteractiveMode = new bool(false);

namespace {
struct CActionLogFile {
    CAppendFile file;
    std::string strFolder;
    std::string strPath;
    // Set once this run's first full log is kept as the start file: later ones go to the older files.
    bool bStartKept = false;
    // Set when the new file after a size limit could not be opened: later entries try again.
    bool bReopen = false;

    std::string StartPath() const { return strFolder + "/Zavo-Log.start.txt"; }
    std::string OlderPath(unsigned nGeneration) const
    {
        return strFolder + "/Zavo-Log." + std::to_string(nGeneration) + ".txt";
    }
};

// Never closed: every entry is one write to the file, so the file is complete at any exit.
CActionLogFile* g_pActionLog = nullptr;
std::uint64_t g_nSizeLimit = kActionLogSizeLimit;

std::mutex& LogLock()
{
    static std::mutex lock;
    return lock;
}

std::string Banner()
{
    return "\n" + FormatLogTimestamp() + "****************** " + "Zavo Desktop Client started in " +
           (*g_bInteractiveMode ? "" : "Non-") + "Interactive mode" + " ***********************" + "\n";
}

// Called with the log lock held, as every function below.
bool OpenFile(CActionLogFile& log)
{
    if (!log.file.Open(log.strPath)) {
        return false;
    }
    log.file.Append(Banner());
    return true;
}

// Each older file moves up one generation, the oldest is replaced; a missing one is no error.
void MoveOlderFilesUp(const CActionLogFile& log)
{
    for (unsigned n = kActionLogOlderGenerations; n > 1; --n) {
        int nError = 0;
        ReplaceFile(log.OlderPath(n - 1), log.OlderPath(n), nError);
    }
}

void StartNewFile(CActionLogFile& log)
{
    int nError = 0;
    // Another copy of the program (another logon session) may have renamed it already.
    if (!log.file.IsAt(log.strPath)) {
        log.file.Close();
        log.bReopen = !OpenFile(log);
        return;
    }
    // A flood never pushes out the start of the run: the first full log is kept by itself.
    const std::string strTarget = log.bStartKept ? log.OlderPath(1) : log.StartPath();
    if (log.bStartKept) {
        MoveOlderFilesUp(log);
    }
    if (ReplaceFile(log.strPath, strTarget, nError)) {
        log.bStartKept = true;
        log.file.Close();
        log.bReopen = !OpenFile(log);
        return;
    }
    // Without the older file the log must still stay bounded: it starts again in place.
    log.file.Truncate();
    log.file.Append(Banner() + FormatLogTimestamp() + kLogErrorMark + "Log file could not be renamed to " + strTarget +
                    ", Error:" + std::to_string(nError) + "\n");
}
}  // namespace

std::string FormatLogTimestamp()
{
    LocalTimeAndZone now;
    if (!GetLocalTimeAndZone(now)) {
        return "0000-00-00-00:00:00: ";
    }
    char buffer[64];
    const int n = std::snprintf(buffer, sizeof(buffer), "%04d-%02d-%02d-%02d:%02d:%02d: ", now.nYear, now.nMonth,
                                now.nDay, now.nHour, now.nMinute, now.nSecond);
    return std::string(buffer, n > 0 ? static_cast<std::size_t>(n) : 0);
}

bool LogInfo(std::string strText)
{
    // The line is made before the lock: the lock is held for the file alone.
    std::string strLine = FormatLogTimestamp();
    strLine.reserve(strLine.size() + strText.size() + 1);
    strLine += strText;
    strLine += '\n';
    std::lock_guard<std::mutex> guard(LogLock());
    if (g_pActionLog == nullptr) {
        return false;
    }
    CActionLogFile& log = *g_pActionLog;
    if (log.bReopen) {
        log.bReopen = !OpenFile(log);
    }
    if (log.file.IsOpen() && log.file.GetSize() > g_nSizeLimit) {
        StartNewFile(log);
    }
    // One write per entry: it is in the file whole or not at all. A failed one (disk full) does
    // not silence the log: the next entry is attempted again.
    return log.file.Append(strLine);
}

bool LogError(std::string strText)
{
    return LogInfo(kLogErrorMark + strText);
}

bool OpenActionLog()
{
    std::string strFolder;
    bool bHaveFolder = GetAppDataFolder(strFolder);
    std::string strPath = strFolder + "/Zavo-Log.txt";
    // A new account may have no ~/.config yet: it is made as the XDG rules ask (0700, parents too).
    std::string strReason = "neither XDG_CONFIG_HOME nor HOME is set";
    bHaveFolder = bHaveFolder && CreateUserFolders(strFolder, strReason);
    bool bOpened = false;
    {
        std::lock_guard<std::mutex> guard(LogLock());
        if (g_pActionLog == nullptr) {
            g_pActionLog = new CActionLogFile();
        }
        g_pActionLog->file.Close();
        g_pActionLog->strFolder = strFolder;
        g_pActionLog->strPath = strPath;
        g_pActionLog->bStartKept = false;
        g_pActionLog->bReopen = false;
        bOpened = bHaveFolder && OpenFile(*g_pActionLog);
        if (bHaveFolder && !bOpened) {
            strReason = FileErrorText(g_pActionLog->file.GetLastError());
        }
    }
    if (!bOpened) {
        // There is no log to say it in: standard error is the one place left.
        std::fprintf(stderr, "zavo: cannot open the action log %s: %s\n", strPath.c_str(), strReason.c_str());
        // Cannot reach the file (it is not open), but the entry is made as the others are.
        LogError("Log File cannot be opened.\nLog file name is:\n" + strPath + "\n");
        return false;
    }
    return true;
}

void SetActionLogSizeLimit(std::uint64_t nBytes)
{
    std::lock_guard<std::mutex> guard(LogLock());
    g_nSizeLimit = nBytes;
}
