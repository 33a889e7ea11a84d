// Preloaded into a run-block process to fail one allocation of the plug-in
// under test: the FAIL_ALLOCATION_AT-th malloc, calloc or realloc called from
// a plug-in (NAME.mexa64) or from CSparse, counting from 1.  Every other
// allocation, the host's among them, goes through.  At exit the number of
// such allocations is written to the file FAIL_ALLOCATION_COUNT names.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* pointer, size_t size);
}

namespace {

long counted = 0;
long fail_at = -1;
bool configured = false;
thread_local bool inside = false;

bool ends_with(const char* text, const char* suffix)
{
    size_t a = std::strlen(text), b = std::strlen(suffix);
    return a >= b && std::strcmp(text + a - b, suffix) == 0;
}

// True when this allocation, asked for from caller, is the one to fail.
bool fails(void* caller)
{
    if (inside) return false;
    inside = true;
    if (!configured) {
        configured = true;
        if (const char* at = std::getenv("FAIL_ALLOCATION_AT")) fail_at = std::atol(at);
    }
    bool result = false;
    Dl_info info;
    if (dladdr(caller, &info) && info.dli_fname &&
        (ends_with(info.dli_fname, ".mexa64") || std::strstr(info.dli_fname, "libcxsparse"))) {
        counted += 1;
        result = counted == fail_at;
    }
    inside = false;
    return result;
}

struct CountReport {
    ~CountReport()
    {
        const char* path = std::getenv("FAIL_ALLOCATION_COUNT");
        if (!path) return;
        if (FILE* f = std::fopen(path, "w")) {
            std::fprintf(f, "%ld\n", counted);
            std::fclose(f);
        }
    }
} report;

}  // namespace

extern "C" {

__attribute__((visibility("default"))) void* malloc(size_t size)
{
    return fails(__builtin_return_address(0)) ? nullptr : __libc_malloc(size);
}

__attribute__((visibility("default"))) void* calloc(size_t count, size_t size)
{
    return fails(__builtin_return_address(0)) ? nullptr : __libc_calloc(count, size);
}

__attribute__((visibility("default"))) void* realloc(void* pointer, size_t size)
{
    return fails(__builtin_return_address(0)) ? nullptr : __libc_realloc(pointer, size);
}
}
