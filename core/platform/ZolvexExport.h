#pragma once
// One export macro for the shared library; everything else stays hidden.
#include <cstddef>
#include <cstdlib>
#include <new>

#define ZOLVEX_API __attribute__((visibility("default")))

// Every library class allocates through its own operators over the C heap, so
// an object made in one deliverable can be freed in another.
#define ZOLVEX_DECLARE_ALLOC                       \
public:                                            \
    static void* operator new(std::size_t size);   \
    static void operator delete(void* pointer) noexcept;

#define ZOLVEX_DEFINE_ALLOC(Class)                              \
    void* Class::operator new(std::size_t size)                 \
    {                                                           \
        void* pointer = std::malloc(size ? size : 1);           \
        if (!pointer) throw std::bad_alloc();                   \
        return pointer;                                         \
    }                                                           \
    void Class::operator delete(void* pointer) noexcept { std::free(pointer); }
