#pragma once
// A string for a secret (a password, a user name): its characters are overwritten with zero
// bytes before an assignment replaces them and when it is destroyed, so a record that is copied,
// reset or dropped leaves none of them behind in memory it no longer owns. Otherwise it is a
// std::string and passes as one.
#include "platform/SecureWipe.h"

#include <string>
#include <utility>

class CWipedString : public std::string {
public:
    CWipedString() = default;
    CWipedString(const std::string& str) : std::string(str) { }
    CWipedString(std::string&& str) : std::string(std::move(str)) { }
    CWipedString(const CWipedString& other) = default;
    ~CWipedString() { SecureWipe(*this); }

    CWipedString& operator=(const CWipedString& other) { return Replace(other); }
    CWipedString& operator=(const std::string& str) { return Replace(str); }
    CWipedString& operator=(std::string&& str)
    {
        SecureWipe(*this);
        std::string::operator=(std::move(str));
        return *this;
    }

private:
    CWipedString& Replace(const std::string& str)
    {
        if (&str != this) {
            SecureWipe(*this);
            std::string::operator=(str);
        }
        return *this;
    }
};
