#pragma once
// HTTP requests to one server on libcurl. Each request has its own handle, so
// threads may run requests on one client at the same time.
#include <atomic>
#include <string>

#include "platform/ZolvexExport.h"

// Every byte but the unreserved ones (A-Z a-z 0-9 - . _ ~) as %XX, so a value
// stays one value in a path or query.
ZOLVEX_API std::string PercentEncode(const std::string& value);

class ZOLVEX_API CHttpClient
{
    ZOLVEX_DECLARE_ALLOC
public:
    // server: a host name or address, optionally followed by ":port"; anything
    // else (a path, user part, blank or control character) makes the client
    // unusable.
    CHttpClient(const std::string& server, int defaultPort);
    CHttpClient(const CHttpClient&) = delete;
    CHttpClient& operator=(const CHttpClient&) = delete;

    bool IsUsable() const { return !mBase.empty(); }
    // GET or POST (without a body) of a path that is already encoded. True
    // with the body of a 2xx answer; false on any failure (no connection,
    // timeout, HTTP error status, a body larger than maxBody or cut short).
    bool Get(const std::string& path, std::string& body, unsigned timeoutMs, std::size_t maxBody);
    bool Post(const std::string& path, std::string& body, unsigned timeoutMs, std::size_t maxBody);
    // Ends the requests in progress within a short step; later ones fail at once.
    void Cancel() { mCancelled = true; }

private:
    bool Request(bool post, const std::string& path, std::string& body, unsigned timeoutMs, std::size_t maxBody);

    std::string mBase;
    std::atomic<bool> mCancelled{false};
};
