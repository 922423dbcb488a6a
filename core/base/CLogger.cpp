/*
 * Passes log lines to DebugOutput through one shared instance, whose constructor, Init and
 * destructor also write a line each.
 */
#include "base/CLogger.h"

#include "platform/DebugOutput.h"
#include "base/SingletonInstance.h"

ZOLVEX_DEFINE_ALLOC(CLogger)

std::atomic<CLogger*> CLogger::mInstance{nullptr};

CLogger::CLogger()
{
    DebugOutput("CLogger - constructor\n");
}

CLogger::~CLogger()
{
    DebugOutput("CLogger - destructor\n");
}

void CLogger::Init()
{
    DebugOutput("CLogger - Init\n");
}

CLogger* CLogger::GetInstance()
{
    return GetOrCreateInstance(mInstance, [] {
        CLogger* created = new CLogger();
        // The instance is already visible in mInstance while Init writes its line; Init sets no
        // state.
        mInstance.store(created, std::memory_order_release);
        created->Init();
        return created;
    });
}

void CLogger::Destroy()
{
    DestroyInstance(mInstance, [](CLogger* instance) { delete instance; });
}

void CLogger::Log(std::string text)
{
    // One write per line, so lines of parallel sessions never interleave.
    std::string line = "\n";
    // Going through c_str() is what ends the text at its first NUL.
    line.append(text.c_str()).append("\n");
    DebugOutput(line);
}
