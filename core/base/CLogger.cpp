#include "CLogger.h"

#include <mutex>

#include "DebugOutput.h"

ZOLVEX_DEFINE_ALLOC(CLogger)

std::atomic<CLogger*> CLogger::mInstance{nullptr};

namespace
{
// Serialises creation and destruction, so racing first calls make one object.
std::mutex& InstanceLock()
{
    static std::mutex lock;
    return lock;
}
} // namespace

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
    CLogger* instance = mInstance.load(std::memory_order_acquire);
    if (instance)
        return instance;
    std::lock_guard<std::mutex> guard(InstanceLock());
    instance = mInstance.load(std::memory_order_relaxed);
    if (!instance)
    {
        instance = new CLogger();
        mInstance.store(instance, std::memory_order_release);
        instance->Init();
    }
    return instance;
}

void CLogger::Destroy()
{
    std::lock_guard<std::mutex> guard(InstanceLock());
    delete mInstance.exchange(nullptr);
}

void CLogger::Log(std::string text)
{
    DebugOutput("\n");
    DebugOutput(text.c_str());
    DebugOutput("\n");
}
