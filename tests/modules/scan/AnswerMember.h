#pragma once
// A member of the flat JSON objects the scan commands answer (portable: the Windows suite reads
// them too).
#include <string>

namespace scananswer {

// The text of a member of a flat JSON object: a string's characters (no escapes are expected in
// the members read here), or a number's or switch's text; "<none>" when absent.
inline std::string Member(const std::string& json, const std::string& name)
{
    const std::string key = "\"" + name + "\":";
    std::size_t at = json.find(key);
    if (at == std::string::npos) {
        return "<none>";
    }
    at += key.size();
    if (at < json.size() && json[at] == '"') {
        return json.substr(at + 1, json.find('"', at + 1) - at - 1);
    }
    return json.substr(at, json.find_first_of(",}", at) - at);
}

}  // namespace scananswer
