#pragma once
// A virtual directory of the server: an alias under which local files would be served. This
// system configures none; the type exists so that the settings can hold the list.
#include <string>

class CHttpDirectory {
public:
    virtual ~CHttpDirectory() = default;
    std::string m_strAlias;
    std::string m_strDirectory;
};
