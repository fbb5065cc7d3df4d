#include "tests/support/endpoint/ProgramEndpoint.h"

#include <algorithm>
#include <arpa/inet.h>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <sstream>
#include <sys/socket.h>
#include <unistd.h>

namespace {
// The server's last line of its start-up report: it listens from here on.
const char kServingLine[] = "SSL Session timeout will be 300 seconds";
// What the program's exit deadline writes before it ends the process (app/ExitDeadline.cpp).
const char kForcedEndLine[] = "seconds of the request to exit";
// Wine starts a program in a second or two; a first start in a prefix takes longer.
constexpr int kStartMs = 60000;
constexpr int kStopMs = 30000;
constexpr unsigned short kEndpointPort = 60342;
constexpr const char* kScan32Helper = "zavo-scan32.exe";

std::string Variable(const char* pszName)
{
    const char* p = std::getenv(pszName);
    return p != nullptr ? p : "";
}

int CountOf(const std::string& text, const std::string& what)
{
    int n = 0;
    for (std::size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
    return n;
}

// A Linux path as the Windows program reads it: Wine's drive Z: is the root.
std::string WindowsPath(const std::string& strPath)
{
    std::string path = "Z:" + strPath;
    for (char& c : path) {
        if (c == '/') c = '\\';
    }
    return path;
}

// The server logs its settings before its listener binds: it serves once a connection is taken.
bool Accepts(unsigned short nPort)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(nPort);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool bConnected = fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    if (fd >= 0) ::close(fd);
    return bConnected;
}

std::string Quoted(const std::string& strText)
{
    std::string out = "\"";
    for (char c : strText) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}
}  // namespace

bool ProgramEndpoint::Wanted()
{
    return !Variable("ZAVO_E2E_PROGRAM").empty();
}

std::string ProgramEndpoint::RegFileText(const std::string& strRegistry)
{
    std::istringstream in(strRegistry);
    std::string out = "REGEDIT4\r\n\r\n";
    std::string line;
    while (std::getline(in, line)) {
        const std::size_t eq = line.find('=');
        if (line.empty() || line[0] == '[' || eq == std::string::npos) {
            out += line + "\r\n";
            continue;
        }
        const std::string name = line.substr(0, eq), value = line.substr(eq + 1);
        const bool bTyped = value.rfind("dword:", 0) == 0 || value.rfind("hex:", 0) == 0;
        out += Quoted(name) + "=" + (bTyped ? value : Quoted(value)) + "\r\n";
    }
    return out;
}

std::string ProgramEndpoint::TwainFolder()
{
    return Variable("ZAVO_E2E_TWAIN");
}

std::string ProgramEndpoint::Twain32Folder()
{
    return Variable("ZAVO_E2E_TWAIN32");
}

std::string ProgramEndpoint::ProgramFile()
{
    return Variable("ZAVO_E2E_PROGRAM");
}

std::string ProgramEndpoint::LogFile()
{
    return Variable("ZAVO_E2E_LOG");
}

std::vector<std::string> ProgramEndpoint::Command(const std::string& strProgram, const std::vector<std::string>& args)
{
    std::vector<std::string> command = Runner();
    command.push_back(strProgram);
    command.insert(command.end(), args.begin(), args.end());
    return command;
}

std::vector<std::string> ProgramEndpoint::Runner()
{
    std::istringstream in(Variable("ZAVO_E2E_RUNNER"));
    std::vector<std::string> words;
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

bool ProgramEndpoint::Run(const std::vector<std::string>& args, int nTimeoutMs)
{
    std::vector<std::string> command = Runner();
    command.insert(command.end(), args.begin(), args.end());
    ChildProcess tool;
    const std::string program = command.front();
    command.erase(command.begin());
    return tool.Start(program, command, {}) && tool.WaitForExit(nTimeoutMs) && tool.ExitCode() == 0;
}

bool ProgramEndpoint::Start(const std::string& strFolder, const std::string& strRegistry, const std::string& strProfile)
{
    m_strLog = Variable("ZAVO_E2E_LOG");
    const std::filesystem::path source(Variable("ZAVO_E2E_PROGRAM"));
    const std::string program = strFolder + "/" + source.filename().string();
    std::error_code ec;
    if (m_strLog.empty() ||
        !std::filesystem::copy_file(source, program, std::filesystem::copy_options::overwrite_existing, ec)) {
        m_strError = "cannot copy " + source.string() + " (or ZAVO_E2E_LOG is not set)";
        return false;
    }
    // The cases through the machine's 32-bit manager want the 32-bit scan helper beside the
    // program, as the installer puts it. Copied once: a helper still ending maps it.
    const std::filesystem::path helper = source.parent_path() / kScan32Helper;
    if (!Twain32Folder().empty() &&
        !std::filesystem::copy_file(helper, strFolder + "/" + kScan32Helper,
                                    std::filesystem::copy_options::skip_existing, ec) &&
        ec) {
        m_strError = "cannot copy " + helper.string();
        return false;
    }
    const std::string profile = strFolder + "/zavo.ini";
    std::filesystem::remove(profile, ec);
    // The suites compare every request's entries: none is held back by the refusal limit.
    std::ofstream(profile, std::ios::binary) << "[Log]\nRefusedPerSecond=" << kUnlimitedRefusalLog << "\n"
                                             << strProfile;
    if (!strRegistry.empty()) {
        const std::string reg = strFolder + "/values.reg";
        std::ofstream(reg) << RegFileText(strRegistry);
        if (!Run({"reg", "import", WindowsPath(reg)}, kStartMs)) {
            m_strError = "reg import of " + reg + " failed";
            return false;
        }
    }
    // The last program's port is free first (a run left behind by another case would answer).
    if (!WaitUntil(kStopMs, [] { return !Accepts(kEndpointPort); })) {
        m_strError = "the endpoint's port is still served by another program";
        return false;
    }
    m_nLogStart = ReadWholeFile(m_strLog).size();
    const int nBefore = CountOf(ReadWholeFile(m_strLog), kServingLine);
    std::vector<std::string> command = Command(program, {"--headless"});
    const std::string first = command.front();
    command.erase(command.begin());
    m_bStarted = m_child.Start(first, command, {}, strFolder + "/stderr");
    if (!m_bStarted || !WaitUntil(kStartMs, [&] { return CountOf(ReadWholeFile(m_strLog), kServingLine) > nBefore; }) ||
        !WaitUntil(kStartMs, [] { return Accepts(kEndpointPort); })) {
        m_strError = "the program did not serve: " + ReadWholeFile(strFolder + "/stderr");
        return false;
    }
    return true;
}

int ProgramEndpoint::Stop()
{
    if (!m_bStarted) {
        return -1;
    }
    m_bStarted = false;
    // Wine hands SIGINT to the program as Ctrl+C.
    if (m_child.Signal(SIGINT) && m_child.WaitForExit(kStopMs)) {
        // An end the exit deadline forced is no clean stop, whatever its status.
        const std::string log = ReadWholeFile(m_strLog);
        const bool bForced = log.find(kForcedEndLine, std::min(m_nLogStart, log.size())) != std::string::npos;
        return bForced ? -2 : m_child.ExitCode();
    }
    // Ended by force, so the next start finds the port and the named mutex free: one case's
    // failure does not become the next one's.
    m_child.Signal(SIGKILL);
    m_child.WaitForExit(kStopMs);
    WaitUntil(kStopMs, [] { return !Accepts(kEndpointPort); });
    return -1;
}
