#pragma once
// What an operation of zavo-cert did, for a caller to print (the command) or log (Zavo).
#include <string>
#include <vector>

struct CCertMessage {
    bool bError = false;  // a failure, saying why; otherwise something done or found
    std::string strText;
};

struct CCertResult {
    bool bOk = true;  // false when any step failed
    std::vector<CCertMessage> messages;  // one line each, in order

    void Note(const std::string& strText) { messages.push_back({false, strText}); }
    CCertResult& Fail(const std::string& strText)
    {
        bOk = false;
        messages.push_back({true, strText});
        return *this;
    }
};
