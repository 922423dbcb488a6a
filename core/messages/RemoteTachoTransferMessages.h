#pragma once
// Upload and transfer messages of the remote-tachograph service: the upload
// request and its reply, one transfer request per kind of data (block
// counter low byte first, then the TRTP byte), the block reply and the
// negative replies of the three services.
#include <string>

#include "messages/RemoteTachoAuthenticationMessages.h"

class CRemoteDownloadDataConfiguration;

class ZOLVEX_API CRequestUpload : public CMessage
{
    ZOLVEX_DECLARE_ALLOC
public:
    CRequestUpload();
    std::string GetType() override;
};

class ZOLVEX_API CRequestUploadResponse : public CMessage
{
    ZOLVEX_DECLARE_ALLOC
public:
    std::string GetType() override;
    bool Feed(unsigned char* data, int length) override;
};

// Base of the transfer requests: "$T,6" and the block counter.
class ZOLVEX_API CTransferData : public CMessage
{
    ZOLVEX_DECLARE_ALLOC
public:
    explicit CTransferData(int counter);
    std::string GetType() override;

protected:
    // Appends a time as its low 32 bits, most significant byte first.
    void AddTime(long long value);
};

class ZOLVEX_API CTransferDataOverview : public CTransferData
{
    ZOLVEX_DECLARE_ALLOC
public:
    explicit CTransferDataOverview(int counter);
    std::string GetType() override;
};

// Activities of the configuration's first single day.
class ZOLVEX_API CTransferDataDay : public CTransferData
{
    ZOLVEX_DECLARE_ALLOC
public:
    CTransferDataDay(int counter, CRemoteDownloadDataConfiguration* configuration);
    std::string GetType() override;
};

// Activities of the day the period walk has reached.
class ZOLVEX_API CTransferDataPeriod : public CTransferData
{
    ZOLVEX_DECLARE_ALLOC
public:
    CTransferDataPeriod(int counter, CRemoteDownloadDataConfiguration* configuration);
    std::string GetType() override;
};

class ZOLVEX_API CTransferDataEvents : public CTransferData
{
    ZOLVEX_DECLARE_ALLOC
public:
    explicit CTransferDataEvents(int counter);
    std::string GetType() override;
};

class ZOLVEX_API CTransferDataSpeed : public CTransferData
{
    ZOLVEX_DECLARE_ALLOC
public:
    explicit CTransferDataSpeed(int counter);
    std::string GetType() override;
};

class ZOLVEX_API CTransferDataTechnical : public CTransferData
{
    ZOLVEX_DECLARE_ALLOC
public:
    explicit CTransferDataTechnical(int counter);
    std::string GetType() override;
};

// Slot 1 is the driver slot, 2 the co-driver slot.
class ZOLVEX_API CTransferDataCard : public CTransferData
{
    ZOLVEX_DECLARE_ALLOC
public:
    CTransferDataCard(int counter, unsigned char slot);
    std::string GetType() override;
};

// One block of data; its size is bounded by the received frame only.
class ZOLVEX_API CTransferDataResponse : public CMessage
{
    ZOLVEX_DECLARE_ALLOC
public:
    CTransferDataResponse();
    CTransferDataResponse(const CTransferDataResponse& other);
    CTransferDataResponse& operator=(const CTransferDataResponse& other);
    ~CTransferDataResponse() override;
    std::string GetType() override;
    bool Feed(unsigned char* data, int length) override;

    int GetCounter();
    int GetTRTP();
    int GetDataLength();
    // The message's own bytes, valid while the message lives.
    unsigned char* GetData();

private:
    int mCounter;
    unsigned char* mData;
    int mDataLength;
    int mTRTP;
};

class ZOLVEX_API CNegativeDownloadResponseVUtoRC : public CNegativeResponseVUtoRC
{
    ZOLVEX_DECLARE_ALLOC
public:
    std::string GetType() override;
    bool Feed(unsigned char* data, int length) override;
    std::string GetErrorText();
};

class ZOLVEX_API CNegativeTransferDataResponseVUtoRC : public CNegativeResponseVUtoRC
{
    ZOLVEX_DECLARE_ALLOC
public:
    std::string GetType() override;
    bool Feed(unsigned char* data, int length) override;
    std::string GetErrorText();
};

class ZOLVEX_API CNegativeTransferExitResponseVUtoRC : public CNegativeResponseVUtoRC
{
    ZOLVEX_DECLARE_ALLOC
public:
    std::string GetType() override;
    bool Feed(unsigned char* data, int length) override;
    std::string GetErrorText();
};
