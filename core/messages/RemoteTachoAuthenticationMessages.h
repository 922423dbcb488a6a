#pragma once
// Messages of the remote-tachograph service between the library (the remote
// company) and the vehicle unit: the three bases, the company-card
// authentication exchange and the pending-request notice with its answer.
// Requests start "$T,", replies "$S,"; a positive reply carries the service
// id plus 0x40, a negative one 0x7F, the service id and a response code.
#include <initializer_list>
#include <string>

#include "messages/CMessage.h"

class CRemoteDownloadDataConfiguration;

// Base of the authentication requests: "$T,1" 01 01 80.
class ZOLVEX_API CRequestRCtoVU : public CMessage
{
    ZOLVEX_DECLARE_ALLOC
public:
    CRequestRCtoVU();
    std::string GetType() override;
};

// Base of the positive authentication replies: "$S,q" 01 01 80 and a code byte.
class ZOLVEX_API CPositiveResponseVUtoRC : public CMessage
{
    ZOLVEX_DECLARE_ALLOC
public:
    CPositiveResponseVUtoRC();
    std::string GetPrefix();

protected:
    // True when the data hold the whole prefix followed by the code byte.
    bool MatchesPrefix(unsigned char code, const unsigned char* data, int length);

    std::string mPrefix;
};

// Base of every negative reply: "$S," 7F, the service id and the response code.
class ZOLVEX_API CNegativeResponseVUtoRC : public CMessage
{
    ZOLVEX_DECLARE_ALLOC
public:
    CNegativeResponseVUtoRC();
    std::string GetType() override;
    unsigned char GetResponseCode();

protected:
    // Accepts at least 6 bytes that start with the negative prefix of the
    // service and stores the code byte.
    bool FeedNegative(unsigned char service, const unsigned char* data, int length);
    // The code's text when the reply class knows the code, else "unknown error (code)".
    std::string ErrorText(std::initializer_list<unsigned char> knownCodes);

    unsigned char mResponseCode;
};

// The company card's answer to reset, sent when the card is ready.
class ZOLVEX_API CRemoteCompanyCardReady : public CRequestRCtoVU
{
    ZOLVEX_DECLARE_ALLOC
public:
    CRemoteCompanyCardReady(const char* atr, int count);
    std::string GetType() override;
};

// The company card's response (data, SW1, SW2) for the vehicle unit; with no
// bytes it starts the mutual authentication.
class ZOLVEX_API CCompanyCardToVUData : public CRequestRCtoVU
{
    ZOLVEX_DECLARE_ALLOC
public:
    CCompanyCardToVUData(const char* data, int count);
    std::string GetType() override;
};

// Asks for remote download access with what the configuration requests.
class ZOLVEX_API CRemoteDownloadDataRequest : public CRequestRCtoVU
{
    ZOLVEX_DECLARE_ALLOC
public:
    explicit CRemoteDownloadDataRequest(CRemoteDownloadDataConfiguration* configuration);
    std::string GetType() override;
};

class ZOLVEX_API CCloseRemoteAuthentication : public CRequestRCtoVU
{
    ZOLVEX_DECLARE_ALLOC
public:
    CCloseRemoteAuthentication();
    std::string GetType() override;
};

// Answer to a pending-request notice: "$R,1".
class ZOLVEX_API CResendPendingOnTacho : public CMessage
{
    ZOLVEX_DECLARE_ALLOC
public:
    CResendPendingOnTacho();
    std::string GetType() override;
};

// Positive replies told apart by their code byte alone; they keep nothing.
#define ZOLVEX_DECLARE_POSITIVE_REPLY(Name)                    \
    class ZOLVEX_API Name : public CPositiveResponseVUtoRC     \
    {                                                          \
        ZOLVEX_DECLARE_ALLOC                                   \
    public:                                                    \
        std::string GetType() override;                        \
        bool Feed(unsigned char* data, int length) override;   \
    };

ZOLVEX_DECLARE_POSITIVE_REPLY(CVUReady)                       // code 02
ZOLVEX_DECLARE_POSITIVE_REPLY(CRemoteAuthenticationSucceeded) // code 06
ZOLVEX_DECLARE_POSITIVE_REPLY(CRemoteDownloadAccessGranted)   // code 08
ZOLVEX_DECLARE_POSITIVE_REPLY(CRemoteAuthenticationClosed)    // code 0A
ZOLVEX_DECLARE_POSITIVE_REPLY(CAPDUError)                     // code 0C
ZOLVEX_DECLARE_POSITIVE_REPLY(CAuthenticationError)           // code 0E
ZOLVEX_DECLARE_POSITIVE_REPLY(CTooManyAuthenticationErrors)   // code 10

#undef ZOLVEX_DECLARE_POSITIVE_REPLY

// A command APDU that the vehicle unit wants sent to the company card (code 04).
class ZOLVEX_API CVUtoCompanyCardData : public CPositiveResponseVUtoRC
{
    ZOLVEX_DECLARE_ALLOC
public:
    CVUtoCompanyCardData();
    CVUtoCompanyCardData(const CVUtoCompanyCardData& other);
    CVUtoCompanyCardData& operator=(const CVUtoCompanyCardData& other);
    ~CVUtoCompanyCardData() override;
    std::string GetType() override;
    bool Feed(unsigned char* data, int length) override;

    // A new[] copy of the APDU that the caller frees with delete[].
    unsigned char* GetData();
    int GetDataLength();

private:
    unsigned char* mData;
    int mDataLength;
};

class ZOLVEX_API CNegativeAuthenticationResponseVUtoRC : public CNegativeResponseVUtoRC
{
    ZOLVEX_DECLARE_ALLOC
public:
    std::string GetType() override;
    bool Feed(unsigned char* data, int length) override;
    std::string GetErrorText();
};

// "$P": a request is pending on the tachograph.
class ZOLVEX_API CRequestPendingOnTacho : public CMessage
{
    ZOLVEX_DECLARE_ALLOC
public:
    std::string GetType() override;
    bool Feed(unsigned char* data, int length) override;
};
