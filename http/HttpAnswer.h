#pragma once
// One description for every answer the server sends: status, body and the order of its header
// lines. The plain server's order is one row below; the gateway adds its own rows. Every row
// holds the guards.
#include <span>
#include <string>
#include <string_view>

// The lines a header block can hold, in the order a row lists them.
enum class EAnswerLine {
    Status,
    Date,
    Server,
    Allow,
    Location,  // only when the answer names one
    Challenges,  // the WWW-Authenticate lines of the allowed schemes
    KeepAlive,  // only when the answer keeps the connection open
    ContentLength,
    ContentType,
    Guards,  // X-Content-Type-Options and Content-Security-Policy: no answer runs as a page
    Extra0,  // lines the caller supplies as they stand (the gateway's cross-origin lines)
    Extra1,
};

using AnswerOrder = std::span<const EAnswerLine>;

// Status, Date, Server, Allow, then Location, challenges and keep-alive where the answer has
// them, Content-Length, Content-Type and the guards.
inline constexpr EAnswerLine kPlainAnswerRow[] = {
    EAnswerLine::Status,      EAnswerLine::Date,       EAnswerLine::Server,    EAnswerLine::Allow,
    EAnswerLine::Location,    EAnswerLine::Challenges, EAnswerLine::KeepAlive, EAnswerLine::ContentLength,
    EAnswerLine::ContentType, EAnswerLine::Guards};

// Every answer of this server is an HTML page or a text sent as one.
inline constexpr const char* kAnswerContentType = "text/html";
// A browser that opens an answer as a page (a form posted to it, a link) loads nothing, runs no
// script and gives it an origin of its own; no other page may frame it.
inline constexpr const char* kAnswerContentSecurityPolicy = "default-src 'none'; frame-ancestors 'none'; sandbox";

// What a request line without a version gets instead of a header block, and how a failed send
// of it is reported (a format with one %d for the socket error).
inline constexpr const char* kReturnErrorSendFailed =
    "CHttpClient::ReturnErrorMessage, Failed to send to socket, Error:%d";
inline constexpr const char* kSendResponseSendFailed =
    "CHttpClient::ProcessZavo_SendResponse, Failed to send to socket, Error:%d";

struct CHttpAnswer {
    int nStatus = 200;
    std::string_view body;  // not owned: it outlives the send
    AnswerOrder order{kPlainAnswerRow};
    std::string strLocation;
    bool bChallenges = false;  // the Challenges line, with this realm for Basic
    std::string strRealm;
    std::string strExtra[2];
    // Non-null: a request line without a version gets the body alone, and a failed send is
    // reported with this text. Null: the header block goes out whatever the version.
    const char* pszHeaderlessFailure = nullptr;
};
