/*
 * Sends GET and POST requests over plain HTTP with libcurl and hands back the reply's body. The
 * constructor checks the server text once and builds the base address from it; when the text is
 * unusable the base stays empty and each request fails. Get and Post both go through Request,
 * which makes new handles for one transfer and drives it in short waits so that mCancelled is
 * noticed. Success means a finished transfer with a 2xx status; otherwise the body comes back
 * empty.
 */
#include "platform/HttpClient.h"

#include <curl/curl.h>

#include <cctype>

#include <mutex>

ZOLVEX_DEFINE_ALLOC(CHttpClient)

namespace
{
// How often a request in progress looks at the cancel flag.
const int kCancelStepMs = 50;

void InitializeCurl()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool IsHostCharacter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_';
}

// "host", "host:port", "[v6]" or "[v6]:port"; empty when anything else.
std::string Authority(const std::string& server, int defaultPort)
{
    // With default port 80, "box" gives "box:80", "box:81" stays as it is and "[::1]" gives
    // "[::1]:80". The character checks keep slashes, "@" and spaces out of the address.
    std::string host;
    std::string port;
    if (!server.empty() && server[0] == '[')
    {
        const std::size_t close = server.find(']');
        if (close == std::string::npos)
            return std::string();
        for (std::size_t i = 1; i < close; ++i)
            if (!(std::isxdigit(static_cast<unsigned char>(server[i])) || server[i] == ':' || server[i] == '.'))
                return std::string();
        host = server.substr(0, close + 1);
        if (close + 1 < server.size())
        {
            if (server[close + 1] != ':')
                return std::string();
            port = server.substr(close + 2);
        }
    }
    else
    {
        const std::size_t colon = server.find(':');
        host = server.substr(0, colon);
        if (colon != std::string::npos)
            port = server.substr(colon + 1);
        for (char c : host)
            if (!IsHostCharacter(c))
                return std::string();
    }
    if (host.empty() || host == "[]")
        return std::string();
    if (port.empty())
    {
        // A colon with nothing behind it, as in "box:", is refused. The search starts behind the
        // host, so colons inside the brackets do not count.
        if (server.find(':', host.size()) != std::string::npos || defaultPort <= 0 || defaultPort > 65535)
            return std::string();
        port = std::to_string(defaultPort);
    }
    // At most five digits keep the number below 100000, so it cannot overflow before the range
    // check.
    if (port.size() > 5)
        return std::string();
    long number = 0;
    for (char c : port)
    {
        if (c < '0' || c > '9')
            return std::string();
        number = number * 10 + (c - '0');
    }
    if (number <= 0 || number > 65535)
        return std::string();
    return host + ":" + port;
}

struct SSink
{
    std::string* body;
    std::size_t maxBody;
};

size_t Collect(char* data, size_t size, size_t count, void* context)
{
    SSink* sink = static_cast<SSink*>(context);
    const size_t bytes = size * count;
    // A block that would pass the limit is refused whole: with maxBody 10 and 8 bytes held, 3 more
    // end the transfer.
    if (sink->body->size() + bytes > sink->maxBody)
        return 0; // ends the transfer with a write error
    sink->body->append(data, bytes);
    return bytes;
}
} // namespace

std::string PercentEncode(const std::string& value)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string encoded;
    encoded.reserve(value.size());
    for (unsigned char c : value)
    {
        // These characters stay; any other byte becomes % and two hex digits, so a space gives
        // %20. A slash gives %2F, so encode the parts of a path, not the whole.
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '_' || c == '~')
            encoded.push_back(static_cast<char>(c));
        else
        {
            encoded.push_back('%');
            encoded.push_back(digits[c >> 4]);
            encoded.push_back(digits[c & 0x0F]);
        }
    }
    return encoded;
}

CHttpClient::CHttpClient(const std::string& server, int defaultPort)
{
    const std::string authority = Authority(server, defaultPort);
    if (!authority.empty())
        mBase = "http://" + authority;
    InitializeCurl();
}

bool CHttpClient::Get(const std::string& path, std::string& body, unsigned timeoutMs, std::size_t maxBody)
{
    return Request(false, path, body, timeoutMs, maxBody);
}

bool CHttpClient::Post(const std::string& path, std::string& body, unsigned timeoutMs, std::size_t maxBody)
{
    return Request(true, path, body, timeoutMs, maxBody);
}

bool CHttpClient::Request(bool post, const std::string& path, std::string& body, unsigned timeoutMs,
                          std::size_t maxBody)
{
    body.clear();
    // The path is appended right behind the port, so without a leading slash it could change the
    // port: "1/x" after "box:80" would read "box:801/x".
    if (mBase.empty() || mCancelled || path.empty() || path[0] != '/')
        return false;
    CURL* easy = curl_easy_init();
    CURLM* multi = easy ? curl_multi_init() : nullptr;
    if (!easy || !multi)
    {
        if (easy)
            curl_easy_cleanup(easy);
        return false;
    }
    const std::string url = mBase + path;
    SSink sink{&body, maxBody};
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http");
    // Keeps libcurl from using signals for its timeouts, which matters when requests run on
    // several threads.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_0);
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(timeoutMs));
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeoutMs));
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, Collect);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &sink);
    if (post)
    {
        curl_easy_setopt(easy, CURLOPT_POST, 1L);
        // The empty body keeps libcurl from asking its read callback, standard input by default,
        // for the data.
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, "");
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE, 0L);
    }
    curl_multi_add_handle(multi, easy);
    int running = 1;
    bool failed = false;
    while (running > 0)
    {
        if (curl_multi_perform(multi, &running) != CURLM_OK)
        {
            failed = true;
            break;
        }
        if (running == 0)
            break;
        if (mCancelled)
        {
            failed = true;
            break;
        }
        curl_multi_poll(multi, nullptr, 0, kCancelStepMs, nullptr);
    }
    bool done = false;
    if (!failed)
    {
        // That nothing runs any more only means the transfer ended; the message's result tells
        // success from a timeout, a refused connection or a body over the limit.
        int left = 0;
        while (CURLMsg* message = curl_multi_info_read(multi, &left))
            if (message->msg == CURLMSG_DONE && message->easy_handle == easy)
                done = message->data.result == CURLE_OK;
    }
    // Must be read before the handle is cleaned up; it stays 0 when no reply came. Redirects are
    // not followed, so a 3xx status fails.
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    curl_multi_remove_handle(multi, easy);
    curl_multi_cleanup(multi);
    curl_easy_cleanup(easy);
    if (!done || status < 200 || status > 299)
    {
        body.clear();
        return false;
    }
    return true;
}
