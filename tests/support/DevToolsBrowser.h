#pragma once
// A headless Chromium driven over its DevTools pipe (--remote-debugging-pipe): commands go to the
// browser's descriptor 3 and answers come from its descriptor 4, each message JSON text ended by
// a NUL byte. Every wait is bounded; the browser is closed and, if need be, killed at the end.
#include "tests/support/ChildProcess.h"

#include <map>
#include <string>
#include <vector>

class DevToolsBrowser {
public:
    DevToolsBrowser() = default;
    ~DevToolsBrowser();
    DevToolsBrowser(const DevToolsBrowser&) = delete;
    DevToolsBrowser& operator=(const DevToolsBrowser&) = delete;

    // Starts the browser with args (the pipe flag is added) and attaches to its first page.
    bool Start(const std::string& program, const std::vector<std::string>& args,
               const std::map<std::string, std::string>& env, const std::string& logFile);
    // Sends a command (params: a JSON object) and gives its answer message, or "" when none came
    // within the time. With bPage the command goes to the attached page.
    std::string Call(const std::string& method, const std::string& params = "{}", bool bPage = true,
                     int timeoutMs = 10000);
    // The value of a JavaScript expression that gives a string (JSON.stringify(...) for objects).
    std::string Evaluate(const std::string& expression, int timeoutMs = 10000);
    // Waits until the expression is true in the page.
    bool WaitFor(const std::string& expression, int timeoutMs);
    // A PNG of the whole page, written to path.
    bool Screenshot(const std::string& path);
    // Browser.close, then the end of the process (killed after the bound).
    void Close();

private:
    std::string Read(int id, int timeoutMs);

    ChildProcess m_browser;
    int m_toBrowser = -1;
    int m_fromBrowser = -1;
    int m_nextId = 1;
    std::string m_buffer;
    std::string m_session;
};

// The string value of the first "key":"..." in a JSON text, its escapes undone; "" when absent.
std::string JsonStringField(const std::string& json, const std::string& key);
// A JSON string literal of text.
std::string JsonQuote(const std::string& text);
