#pragma once
// The client of the telematics server's HTTP interface: writes bytes to a
// box's serial port, reads what the box wrote there, asks for the box's last
// activity. Every value goes into the URL percent-encoded.
#include <string>

#include "platform/CTime.h"
#include "platform/HttpClient.h"
#include "platform/ZolvexExport.h"

class ZOLVEX_API CRAPI
{
    ZOLVEX_DECLARE_ALLOC
public:
    // server: the host, optionally with ":port" (80 when none is given).
    explicit CRAPI(const char* server);
    ~CRAPI();
    CRAPI(const CRAPI&) = delete;
    CRAPI& operator=(const CRAPI&) = delete;

    void SetUnit(std::string unit);
    void SetUserID(std::string userId);
    void SetPassword(std::string password);
    void SetComport(std::string comport);

    // Always 0: a failed send is not reported.
    int SendSerialData(char* data, int length);
    // The "serial-data" document for the window, or empty on any failure.
    std::string ReadSerialData(CTime start, CTime stop);
    // The current time when the server does not tell a usable one.
    CTime GetDeviceLastActivity();
    bool GetPerson(std::string id, std::string& first, std::string& second, std::string& third, std::string& fourth,
                   std::string& fifth);
    bool AddPerson(std::string first, std::string second, std::string third, std::string fourth, std::string fifth);
    bool UpdatePerson(std::string first, std::string second, std::string third, std::string fourth,
                      std::string fifth);

    // For an owner that is stopping: requests in progress end within a short
    // step and later ones fail at once.
    void CancelRequests();
    // The local time a "units-last-status" answer gives in its "last-activity"
    // element, or fallback.
    static CTime ParseLastActivity(const std::string& answer, CTime fallback);

private:
    std::string TimeToString(CTime& time);
    std::string HttpGet(const std::string& path);
    void HttpPost(const std::string& path);

    CHttpClient* mConnection = nullptr;
    std::string mUnit;
    std::string mUserId;
    std::string mPassword;
    std::string mComport;
};
