/*
** What a thread keeps between calls (arrays and tables worth reusing), made
** when first asked for and given back when the thread ends.
**
** It hangs from a thread key rather than from a thread-local object with a
** destructor: in the Windows build a thread's own storage is freed as the
** thread ends before such destructors run, and one would free whatever
** that memory had become. The key's destructor is handed the object itself.
*/
#ifndef TAVIX_CORE_THREAD_KEPT_H
#define TAVIX_CORE_THREAD_KEPT_H

#include <pthread.h>

#include <new>

/* The calling thread's T, value-initialised when first made; null when
   there is none and make is false, or no memory or key to keep one. */
template <typename T> T *ThreadKept(bool make = true)
{
    static pthread_key_t key;
    static const bool haveKey = pthread_key_create(&key, [](void *p) { delete static_cast<T *>(p); }) == 0;
    if (!haveKey)
        return nullptr;
    T *kept = static_cast<T *>(pthread_getspecific(key));
    if (kept != nullptr || !make)
        return kept;
    kept = new (std::nothrow) T();
    if (kept != nullptr && pthread_setspecific(key, kept) != 0) {
        delete kept;
        kept = nullptr;
    }
    return kept;
}

#endif
