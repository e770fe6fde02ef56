// A heap that runs out on demand, for the tests of what a call does when
// memory is exhausted: the program that links failing_heap.cpp replaces the
// global operator new, and while a FailingHeap lives, `grant` more requests
// are served and every one after them fails with std::bad_alloc.
//
// Only what C++ allocates runs out: malloc and the memory areas have their
// own failure points. One thread at a time.
#ifndef TAVIX_TESTS_FAILING_HEAP_H
#define TAVIX_TESTS_FAILING_HEAP_H

class FailingHeap {
public:
    explicit FailingHeap(long grant);
    ~FailingHeap();
    FailingHeap(const FailingHeap &) = delete;
    FailingHeap &operator=(const FailingHeap &) = delete;

    // Whether a request has been refused since the heap was made.
    bool ran_out() const;

    // Serves every request while it lives, as a caller's own code (a
    // callback) would have the heap.
    class Served {
    public:
        Served();
        ~Served();
        Served(const Served &) = delete;
        Served &operator=(const Served &) = delete;

    private:
        long left_;
    };
};

#endif
