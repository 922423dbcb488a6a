#pragma once
// The library's log: every line goes to the debug output.
#include <atomic>
#include <string>

#include "platform/ZolvexExport.h"

class ZOLVEX_API CLogger
{
    ZOLVEX_DECLARE_ALLOC
public:
    static CLogger* GetInstance();
    static void Destroy();

    // Writes a newline, the text (up to its first NUL) and a newline.
    void Log(std::string text);

    CLogger& operator=(const CLogger& other) = default;

private:
    CLogger();
    ~CLogger();
    CLogger(const CLogger&) = delete;
    void Init();

    static std::atomic<CLogger*> mInstance;
};
