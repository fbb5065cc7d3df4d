/*
 * Drives a browser over two pipes with DevTools protocol messages, each a JSON text ended by a NUL
 * byte. Start launches the browser, finds a page and attaches to it; the session id it gets then
 * goes into the calls meant for the page. Call writes one numbered request and Read waits for the
 * answer with that number, while Evaluate, WaitFor and Screenshot are built on Call. Failures and
 * timeouts come back as an empty string. JSON is handled as plain text by JsonQuote and
 * JsonStringField, without a parser.
 */
#include "tests/support/DevToolsBrowser.h"

#include <openssl/evp.h>

#include <cerrno>
#include <csignal>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <thread>
#include <unistd.h>

namespace {

// Our ends of the pipes sit above the child's 0 to 4, so that the child's copies are new
// descriptors (a dup2 onto itself would keep close-on-exec).
constexpr int kFirstPrivateFd = 10;

// Both ends are close-on-exec, so a child gets only the copies made for it by dup2, which do not
// carry that flag.
bool MakePipe(int& readEnd, int& writeEnd)
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        return false;
    }
    // F_DUPFD_CLOEXEC takes the lowest free descriptor from 10 upwards; the low-numbered originals
    // are then closed.
    readEnd = ::fcntl(fds[0], F_DUPFD_CLOEXEC, kFirstPrivateFd);
    writeEnd = ::fcntl(fds[1], F_DUPFD_CLOEXEC, kFirstPrivateFd);
    ::close(fds[0]);
    ::close(fds[1]);
    return readEnd >= 0 && writeEnd >= 0;
}

void CloseFd(int& fd)
{
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

// Gives the decoded bytes, or an empty string for text that is not valid Base64.
std::string Base64Decode(const std::string& text)
{
    std::string out(text.size() / 4 * 3 + 3, '\0');
    const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    if (n < 0) {
        return std::string();
    }
    std::size_t size = static_cast<std::size_t>(n);
    // EVP_DecodeBlock counts the padding as data.
    for (std::size_t i = text.size(); i > 0 && text[i - 1] == '='; --i) {
        // For "QQ==" the decoder reports 3 bytes; the two padding signs bring that down to the 1
        // real byte.
        --size;
    }
    out.resize(size);
    return out;
}

}  // namespace

DevToolsBrowser::~DevToolsBrowser()
{
    Close();
}

bool DevToolsBrowser::Start(const std::string& program, const std::vector<std::string>& args,
                            const std::map<std::string, std::string>& env, const std::string& logFile)
{
    int browserReads = -1;
    int browserWrites = -1;
    // The two calls mirror each other: we keep the write end of the first pipe and the read end of
    // the second.
    if (!MakePipe(browserReads, m_toBrowser) || !MakePipe(m_fromBrowser, browserWrites)) {
        return false;
    }
    // With --remote-debugging-pipe the browser reads its commands from descriptor 3 and writes
    // answers and events to 4.
    m_browser.PassDescriptor(browserReads, 3);
    m_browser.PassDescriptor(browserWrites, 4);
    std::vector<std::string> all{"--remote-debugging-pipe"};
    all.insert(all.end(), args.begin(), args.end());
    const bool bStarted = m_browser.Start(program, all, env, logFile);
    // The child has its copies; ours would keep the pipes open after it ends.
    ::close(browserReads);
    ::close(browserWrites);
    if (!bStarted) {
        return false;
    }
    std::string targets = Call("Target.getTargets", "{}", false);
    // The first page target; about:blank is opened at start.
    std::size_t page = targets.find("\"type\":\"page\"");
    // Steps back to the brace that opens this target's object, so that the targetId read next
    // belongs to the page and not to a target listed before it.
    std::size_t start = page == std::string::npos ? std::string::npos : targets.rfind("{", page);
    const std::string target =
        start == std::string::npos ? std::string() : JsonStringField(targets.substr(start), "targetId");
    if (target.empty()) {
        return false;
    }
    // With flatten, messages for the page travel over the same pipes and are told apart by their
    // sessionId. These first calls pass false because there is no session yet.
    m_session = JsonStringField(
        Call("Target.attachToTarget", "{\"targetId\":" + JsonQuote(target) + ",\"flatten\":true}", false), "sessionId");
    return !m_session.empty() && !Call("Page.enable").empty();
}

// Sends one request and waits for its answer. params must already be JSON, as it is inserted
// unquoted. timeoutMs bounds the wait for the answer, not the write.
std::string DevToolsBrowser::Call(const std::string& method, const std::string& params, bool bPage, int timeoutMs)
{
    if (m_toBrowser < 0) {
        return std::string();
    }
    // Each call takes a new number, so the late answer to a call that timed out is not mistaken
    // for the answer to a later one.
    const int id = m_nextId++;
    std::string message =
        "{\"id\":" + std::to_string(id) + ",\"method\":" + JsonQuote(method) + ",\"params\":" + params;
    if (bPage && !m_session.empty()) {
        message += ",\"sessionId\":" + JsonQuote(m_session);
    }
    message += "}";
    message.push_back('\0');
    // A pipe may take only part of a long message, so writing goes on from where the last write
    // stopped.
    for (std::size_t done = 0; done < message.size();) {
        const ssize_t n = ::write(m_toBrowser, message.data() + done, message.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return std::string();
        }
        done += static_cast<std::size_t>(n);
    }
    return Read(id, timeoutMs);
}

std::string DevToolsBrowser::Read(int id, int timeoutMs)
{
    // The comma belongs to the match: without it, waiting for 7 would also accept the answer to
    // 70. The id has to be the first field of the message.
    const std::string wanted = "{\"id\":" + std::to_string(id) + ",";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // Whole messages first: events in between are not needed.
        for (std::size_t end = m_buffer.find('\0'); end != std::string::npos; end = m_buffer.find('\0')) {
            std::string message = m_buffer.substr(0, end);
            m_buffer.erase(0, end + 1);
            if (message.rfind(wanted, 0) == 0) {
                return message;
            }
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) {
            return std::string();
        }
        pollfd p{m_fromBrowser, POLLIN, 0};
        const int n = ::poll(&p, 1, static_cast<int>(left));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return std::string();
        }
        char chunk[65536];
        const ssize_t got = ::read(m_fromBrowser, chunk, sizeof(chunk));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return std::string();  // the browser ended
        }
        // One read may end in the middle of a message; the rest stays in m_buffer, also across
        // calls, until its NUL arrives.
        m_buffer.append(chunk, static_cast<std::size_t>(got));
    }
}

// Only a string result comes back: a number, a boolean or an exception has no quoted value and
// gives an empty string. Expressions should therefore convert their result, as WaitFor does with
// String(ok). A promise is awaited first.
std::string DevToolsBrowser::Evaluate(const std::string& expression, int timeoutMs)
{
    const std::string answer = Call(
        "Runtime.evaluate",
        "{\"expression\":" + JsonQuote(expression) + ",\"returnByValue\":true,\"awaitPromise\":true}", true, timeoutMs);
    return JsonStringField(answer, "value");
}

// True once the expression is truthy in the page, false at the time limit. An expression that
// throws counts as not yet true, so it may name elements that do not exist yet.
bool DevToolsBrowser::WaitFor(const std::string& expression, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // Asked in the page itself, so the answer comes when the condition holds (or at the bound).
    const std::string poll = "new Promise(function (resolve) { var end = Date.now() + " + std::to_string(timeoutMs) +
                             "; (function check() { var ok = false; try { ok = !!(" + expression +
                             "); } catch (e) {} if (ok || Date.now() > end) resolve(String(ok)); "
                             "else setTimeout(check, 50); })(); })";
    while (std::chrono::steady_clock::now() < deadline) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        // The extra 2 seconds let the page's own "false" arrive before this side gives up: with a
        // limit of 5000 ms the first call waits up to about 7000.
        const std::string value = Evaluate(poll, static_cast<int>(left) + 2000);
        if (value == "true") {
            return true;
        }
        if (value != "false") {
            return false;  // no answer: the browser or the page is gone
        }
    }
    return false;
}

bool DevToolsBrowser::Screenshot(const std::string& path)
{
    const std::string answer =
        Call("Page.captureScreenshot", "{\"format\":\"png\",\"captureBeyondViewport\":true}", true, 30000);
    // A failed call, a missing field and invalid Base64 all end up as an empty string here, so one
    // check covers them and no file is written.
    const std::string png = Base64Decode(JsonStringField(answer, "data"));
    if (png.empty()) {
        return false;
    }
    std::ofstream out(path, std::ios::binary);
    out << png;
    return static_cast<bool>(out);
}

// Asks the browser to quit, then closes the pipes, and kills it if it still runs after 10 seconds.
// The request needs the pipes, so it comes first. A second call, such as the destructor's after an
// explicit one, finds nothing left to do.
void DevToolsBrowser::Close()
{
    if (m_toBrowser >= 0 && m_browser.IsRunning()) {
        Call("Browser.close", "{}", false, 5000);
    }
    CloseFd(m_toBrowser);
    CloseFd(m_fromBrowser);
    if (m_browser.IsRunning() && !m_browser.WaitForExit(10000)) {
        m_browser.Signal(SIGKILL);
        m_browser.WaitForExit(5000);
    }
}

// Finds the first "key":"value" pair at any depth and returns its value unescaped, or an empty
// string when there is none. It expects no space around the colon and skips a key whose value is
// not a string. Callers with several objects cut the text first, as Start does.
std::string JsonStringField(const std::string& json, const std::string& key)
{
    const std::string start = JsonQuote(key) + ":\"";
    std::size_t p = json.find(start);
    if (p == std::string::npos) {
        return std::string();
    }
    std::string value;
    for (p += start.size(); p < json.size() && json[p] != '"'; ++p) {
        if (json[p] != '\\' || p + 1 >= json.size()) {
            value += json[p];
            continue;
        }
        const char c = json[++p];
        switch (c) {
        case 'n': value += '\n'; break;
        case 'r': value += '\r'; break;
        case 't': value += '\t'; break;
        case 'b': value += '\b'; break;
        case 'f': value += '\f'; break;
        case 'u': {
            // Enough for the tests' texts: a code point below 0x800 as UTF-8, others as '?'.
            const unsigned cp = p + 4 < json.size() ? std::stoul(json.substr(p + 1, 4), nullptr, 16) : '?';
            p += 4;
            if (cp < 0x80) {
                value += static_cast<char>(cp);
            } else if (cp < 0x800) {
                value += static_cast<char>(0xC0 | (cp >> 6));
                value += static_cast<char>(0x80 | (cp & 0x3F));
            } else {
                value += '?';
            }
            break;
        }
        default: value += c;  // \" \\ \/
        }
    }
    return value;
}

// Makes a JSON string literal, quotes included. Bytes from 0x80 up pass unchanged, so UTF-8 text
// stays UTF-8.
std::string JsonQuote(const std::string& text)
{
    std::string out = "\"";
    for (char c : text) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            // The cast matters where char is signed: without it the bytes of a UTF-8 character
            // would be negative and be escaped as control characters.
            if (static_cast<unsigned char>(c) < 0x20) {
                char escaped[8];
                std::snprintf(escaped, sizeof(escaped), "\\u%04x", c);
                out += escaped;
            } else {
                out += c;
            }
        }
    }
    return out + "\"";
}
