#pragma once
// Objects of one thread that are destroyed when it ends. The build for Windows (mingw-w64) runs
// the destructors of thread_local objects after their storage has been freed, so an object with
// a destructor is kept on the heap, reached through a plain pointer, and deleted by the system's
// own end-of-thread call instead.

// Calls pfnEnd(pData) on the calling thread when it ends.
void CallAtThreadEnd(void (*pfnEnd)(void*), void* pData);

// The calling thread's T, made with T() on first use and deleted when the thread ends.
template <class T> T& PerThread()
{
    thread_local T* t_pObject = nullptr;
    if (t_pObject == nullptr) {
        t_pObject = new T();
        CallAtThreadEnd([](void* p) { delete static_cast<T*>(p); }, t_pObject);
    }
    return *t_pObject;
}
