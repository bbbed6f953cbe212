// The heap half of the audio-thread proofs: replacements for malloc, calloc, realloc, the
// aligned allocations, free and every replaceable operator new and delete, each of which
// tells the program about the call and then lets glibc do the work.
//
// Include this header in exactly one source file of a test program: the definitions below
// replace the process's own, so the program must define
// quillmere::test::onHeapCall (HeapCall, const void*) to count what it wants.
//
// The sanitizers bring their own malloc, new and mutex interceptors, which these would take
// the place of, so that the sanitizer checks none of the program's heap (and a thread
// sanitizer none of its locks). Under them QUILLMERE_COUNTS_CALLS is 0, nothing is replaced
// and the program reports itself skipped; the plain build runs the proof.
#pragma once

#include <cerrno>
#include <cstddef>
#include <new>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
 #define QUILLMERE_COUNTS_CALLS 0
#elif defined(__has_feature)
 #if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
  #define QUILLMERE_COUNTS_CALLS 0
 #endif
#endif
#ifndef QUILLMERE_COUNTS_CALLS
 #define QUILLMERE_COUNTS_CALLS 1
#endif

namespace quillmere::test
{

enum class HeapCall
{
    operatorNew,
    operatorDelete,
    malloc,
    calloc,
    realloc,
    alignedAlloc, // aligned_alloc, memalign, posix_memalign
    free,
};

// Defined by the program: called on every heap call of every thread, before the work, with
// the block given back (free, delete) or nullptr (allocations). It must neither allocate
// nor lock.
void onHeapCall (HeapCall call, const void* released) noexcept;

} // namespace quillmere::test

#if QUILLMERE_COUNTS_CALLS

// glibc's own entry points, which stay reachable under their internal names.
extern "C"
{
void* __libc_malloc (std::size_t size);
void* __libc_calloc (std::size_t count, std::size_t size);
void* __libc_realloc (void* pointer, std::size_t size);
void* __libc_memalign (std::size_t alignment, std::size_t size);
void __libc_free (void* pointer);

void* malloc (std::size_t size) noexcept
{
    quillmere::test::onHeapCall (quillmere::test::HeapCall::malloc, nullptr);
    return __libc_malloc (size);
}

void* calloc (std::size_t count, std::size_t size) noexcept
{
    quillmere::test::onHeapCall (quillmere::test::HeapCall::calloc, nullptr);
    return __libc_calloc (count, size);
}

void* realloc (void* pointer, std::size_t size) noexcept
{
    quillmere::test::onHeapCall (quillmere::test::HeapCall::realloc, nullptr);
    return __libc_realloc (pointer, size);
}

void* aligned_alloc (std::size_t alignment, std::size_t size) noexcept
{
    quillmere::test::onHeapCall (quillmere::test::HeapCall::alignedAlloc, nullptr);
    return __libc_memalign (alignment, size);
}

void* memalign (std::size_t alignment, std::size_t size) noexcept
{
    quillmere::test::onHeapCall (quillmere::test::HeapCall::alignedAlloc, nullptr);
    return __libc_memalign (alignment, size);
}

int posix_memalign (void** result, std::size_t alignment, std::size_t size) noexcept
{
    quillmere::test::onHeapCall (quillmere::test::HeapCall::alignedAlloc, nullptr);
    if (alignment < sizeof (void*) || (alignment & (alignment - 1)) != 0)
        return EINVAL;
    *result = __libc_memalign (alignment, size);
    return *result != nullptr || size == 0 ? 0 : ENOMEM;
}

void free (void* pointer) noexcept
{
    quillmere::test::onHeapCall (quillmere::test::HeapCall::free, pointer);
    __libc_free (pointer);
}
}

namespace quillmere::test::heap
{

inline void* allocate (std::size_t size) noexcept
{
    onHeapCall (HeapCall::operatorNew, nullptr);
    return __libc_malloc (size == 0 ? 1 : size);
}

inline void* allocateAligned (std::size_t size, std::align_val_t alignment) noexcept
{
    onHeapCall (HeapCall::operatorNew, nullptr);
    return __libc_memalign (static_cast<std::size_t> (alignment), size == 0 ? 1 : size);
}

inline void* allocateOrThrow (void* pointer)
{
    if (pointer == nullptr)
        throw std::bad_alloc();
    return pointer;
}

inline void release (void* pointer) noexcept
{
    onHeapCall (HeapCall::operatorDelete, pointer);
    __libc_free (pointer);
}

} // namespace quillmere::test::heap

// Replacement operators may not be inline; one definition per program, as said above.
void* operator new (std::size_t size) { using namespace quillmere::test::heap; return allocateOrThrow (allocate (size)); }
void* operator new[] (std::size_t size) { using namespace quillmere::test::heap; return allocateOrThrow (allocate (size)); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept { return quillmere::test::heap::allocate (size); }
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept { return quillmere::test::heap::allocate (size); }
void* operator new (std::size_t size, std::align_val_t alignment)
{
    using namespace quillmere::test::heap;
    return allocateOrThrow (allocateAligned (size, alignment));
}
void* operator new[] (std::size_t size, std::align_val_t alignment)
{
    using namespace quillmere::test::heap;
    return allocateOrThrow (allocateAligned (size, alignment));
}
void* operator new (std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    return quillmere::test::heap::allocateAligned (size, alignment);
}
void* operator new[] (std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    return quillmere::test::heap::allocateAligned (size, alignment);
}

void operator delete (void* pointer) noexcept { quillmere::test::heap::release (pointer); }
void operator delete[] (void* pointer) noexcept { quillmere::test::heap::release (pointer); }
void operator delete (void* pointer, std::size_t) noexcept { quillmere::test::heap::release (pointer); }
void operator delete[] (void* pointer, std::size_t) noexcept { quillmere::test::heap::release (pointer); }
void operator delete (void* pointer, const std::nothrow_t&) noexcept { quillmere::test::heap::release (pointer); }
void operator delete[] (void* pointer, const std::nothrow_t&) noexcept { quillmere::test::heap::release (pointer); }
void operator delete (void* pointer, std::align_val_t) noexcept { quillmere::test::heap::release (pointer); }
void operator delete[] (void* pointer, std::align_val_t) noexcept { quillmere::test::heap::release (pointer); }
void operator delete (void* pointer, std::size_t, std::align_val_t) noexcept { quillmere::test::heap::release (pointer); }
void operator delete[] (void* pointer, std::size_t, std::align_val_t) noexcept { quillmere::test::heap::release (pointer); }
void operator delete (void* pointer, std::align_val_t, const std::nothrow_t&) noexcept { quillmere::test::heap::release (pointer); }
void operator delete[] (void* pointer, std::align_val_t, const std::nothrow_t&) noexcept { quillmere::test::heap::release (pointer); }

#endif // QUILLMERE_COUNTS_CALLS
