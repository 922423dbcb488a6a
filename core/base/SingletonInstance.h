#pragma once
// Create-on-first-use for the library's singletons: racing first calls make
// exactly one object, and Destroy lets a later call make a fresh one.
#include <atomic>
#include <mutex>

// One lock per singleton class serialises its creation and destruction.
template <typename T>
std::mutex& SingletonLock()
{
    static std::mutex lock;
    return lock;
}

// create() makes the object and stores it in instance itself, so that work
// after the store (such as an Init that logs) sees the instance set.
template <typename T, typename Create>
T* GetOrCreateInstance(std::atomic<T*>& instance, Create create)
{
    T* current = instance.load(std::memory_order_acquire);
    if (current)
        return current;
    std::lock_guard<std::mutex> guard(SingletonLock<T>());
    current = instance.load(std::memory_order_relaxed);
    if (!current)
        current = create();
    return current;
}

// destroy() gets the pointer taken out of instance (possibly null).
template <typename T, typename Destroy>
void DestroyInstance(std::atomic<T*>& instance, Destroy destroy)
{
    std::lock_guard<std::mutex> guard(SingletonLock<T>());
    destroy(instance.exchange(nullptr));
}
