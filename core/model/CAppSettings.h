#pragma once
// One user's settings, carried between the store and its users. The password
// is only ever held as its MD5 digest.
#include <string>

#include "platform/ZolvexExport.h"

class ZOLVEX_API CAppSettings
{
    ZOLVEX_DECLARE_ALLOC
public:
    // Defaults; reads the last user from its file while none is known yet.
    CAppSettings();
    CAppSettings(const CAppSettings& other);
    CAppSettings& operator=(const CAppSettings& other);
    ~CAppSettings();

    // Also makes the name the last known user and rewrites its file.
    void SetZolvexUsername(std::string name);
    // Keeps the digest of the clear text, never the text itself.
    void SetZolvexPassword(std::string clearText);
    // A digest stored before, taken as it is.
    void SetZolvexMD5Password(std::string digest);
    void SetZolvexServer(std::string host);
    void SetZolvexServerPort(std::string port);
    void SetLastExportPath(std::string path);
    void SetLastCompanyCard(std::string readerName);
    void SetAutoExportPath(std::string path);
    void SetAutoExportTrigger(std::string trigger);
    void SetAutoExportLastTime(std::string time);
    void SetExportTimeLimit(bool on);
    void SetExportTimeLimitDays(int days);
    void SetExportFileDateFirst(bool on);
    void SetDBID(int id);

    std::string GetZolvexUsername() const;
    std::string GetZolvexPassword() const;
    std::string GetZolvexServer() const;
    std::string GetZolvexServerPort() const;
    std::string GetLastExportPath() const;
    std::string GetLastCompanyCard() const;
    std::string GetAutoExportPath() const;
    std::string GetAutoExportTrigger() const;
    std::string GetAutoExportLastTime() const;
    bool GetExportTimeLimit() const;
    int GetExportTimeLimitDays() const;
    bool GetExportFileDateFirst() const;
    int GetDBID() const;

    // The last user name; read from its file while none is known yet.
    static std::string GetLastKnownUser();

private:
    static std::string ReadLastUserFromFile();
    static void WriteLastUserToFile();
    static std::string LastUserFilePath();

    int mDBID;
    std::string mUsername;
    std::string mPassword;
    std::string mServer;
    std::string mServerPort;
    std::string mLastExportPath;
    std::string mLastCompanyCard;
    std::string mAutoExportPath;
    std::string mAutoExportTrigger;
    std::string mAutoExportLastTime;
    bool mExportTimeLimit;
    int mExportTimeLimitDays;
    bool mExportFileDateFirst;

    static std::string mLastKnownUser;
    static std::string mLastKnownUserFileName;
};
