#pragma once
// A value that many threads read and a few replace (timings that tests
// shorten): every read is a whole copy taken under the lock.
#include <mutex>

template <typename T>
class CGuardedValue
{
public:
    T Get() const
    {
        std::lock_guard<std::mutex> guard(mLock);
        return mValue;
    }

    void Set(const T& value)
    {
        std::lock_guard<std::mutex> guard(mLock);
        mValue = value;
    }

private:
    mutable std::mutex mLock;
    T mValue{};
};
