#ifndef KR508_TESTS_FAILINGHUGEALLOCATION_H
#define KR508_TESTS_FAILINGHUGEALLOCATION_H

// Include once in a test program whose case asks for more memory than can exist. The system's
// allocator returns null for it, and Qt throws std::bad_alloc; AddressSanitizer's would report
// it and stop the program, which is not the fault under test. Options given in ASAN_OPTIONS
// still win; other builds never call this.
extern "C" const char *__asan_default_options();
extern "C" __attribute__((visibility("default"), used)) const char *__asan_default_options()
{
    return "allocator_may_return_null=1";
}

#endif
