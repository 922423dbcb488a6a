#pragma once
// The telematics box's general text replies: "$", a word and usually a comma,
// then comma-separated values. Feed checks the prefix and parses the rest into
// the members; bad or missing values read as 0, 0.0 or empty texts. Not
// exported: nothing outside the library reads them.
#include <string>

#include "messages/CMessage.h"
#include "platform/ZolvexExport.h"

// The leading decimal number of a text ("1.5", "-2e3", ".5"); 0.0 when none.
// Independent of the process locale.
double StringToDouble(std::string text);

class CComOK : public CMessage
{
    ZOLVEX_DECLARE_ALLOC
public:
    CComOK();
    ~CComOK() override;
    std::string GetType() override;
    bool Feed(unsigned char* data, int length) override;
};

class CVersion : public CMessage
{
    ZOLVEX_DECLARE_ALLOC
public:
    CVersion();
    ~CVersion() override;
    std::string GetType() override;
    bool Feed(unsigned char* data, int length) override;

protected:
    std::string mVersion;
};

class CExtendedVersion : public CMessage
{
    ZOLVEX_DECLARE_ALLOC
public:
    CExtendedVersion();
    ~CExtendedVersion() override;
    std::string GetType() override;
    bool Feed(unsigned char* data, int length) override;

protected:
    std::string mText;
    std::string mField1;
    int mField2;
    std::string mField3;
    int mFields4To8[5];
};

class CTrailerID : public CMessage
{
    ZOLVEX_DECLARE_ALLOC
public:
    CTrailerID();
    ~CTrailerID() override;
    std::string GetType() override;
    bool Feed(unsigned char* data, int length) override;

protected:
    std::string mTrailerID;
};

class CCalibration : public CMessage
{
    ZOLVEX_DECLARE_ALLOC
public:
    CCalibration();
    ~CCalibration() override;
    std::string GetType() override;
    bool Feed(unsigned char* data, int length) override;

protected:
    std::string mFirstCalibration;
    std::string mSecondCalibration;
};

class CDiagnostics : public CMessage
{
    ZOLVEX_DECLARE_ALLOC
public:
    static const int FIELD_COUNT = 20;
    CDiagnostics();
    ~CDiagnostics() override;
    std::string GetType() override;
    bool Feed(unsigned char* data, int length) override;

protected:
    int mValues[FIELD_COUNT];
};

class CGreenZone : public CMessage
{
    ZOLVEX_DECLARE_ALLOC
public:
    static const int FIELD_COUNT = 2;
    CGreenZone();
    ~CGreenZone() override;
    std::string GetType() override;
    bool Feed(unsigned char* data, int length) override;

protected:
    int mValues[FIELD_COUNT];
};

class CThresholds : public CMessage
{
    ZOLVEX_DECLARE_ALLOC
public:
    static const int FIELD_COUNT = 6;
    CThresholds();
    ~CThresholds() override;
    std::string GetType() override;
    bool Feed(unsigned char* data, int length) override;

protected:
    int mValues[FIELD_COUNT];
};

class CTFU : public CMessage
{
    ZOLVEX_DECLARE_ALLOC
public:
    static const int FIELD_COUNT = 4;
    CTFU();
    ~CTFU() override;
    std::string GetType() override;
    bool Feed(unsigned char* data, int length) override;

protected:
    double mValues[FIELD_COUNT];
};

class CTFUConfigResponse : public CMessage
{
    ZOLVEX_DECLARE_ALLOC
public:
    CTFUConfigResponse();
    ~CTFUConfigResponse() override;
    std::string GetType() override;
    bool Feed(unsigned char* data, int length) override;
};
