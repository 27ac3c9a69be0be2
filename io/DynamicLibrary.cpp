/*
 * Opens a shared library with dlopen and keeps the handle until destruction for symbol lookups; a
 * failed open leaves a null handle together with the dlerror text.
 */
#include "io/DynamicLibrary.h"

#include <cstdlib>
#include <dlfcn.h>

namespace quorvel::io {

DynamicLibrary::DynamicLibrary(const std::string& path) : path_(path) {
    // RTLD_NOW binds every undefined symbol at load, so a library with unmet dependencies fails
    // here instead of at a later call.
    handle_ = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
        const char* e = ::dlerror();
        error_ = e ? e : "dlopen failed";
    }
}

DynamicLibrary::~DynamicLibrary() {
    if (handle_)
        ::dlclose(handle_);
}

void* DynamicLibrary::symbol(const char* name) const {
    return handle_ ? ::dlsym(handle_, name) : nullptr;
}

std::string ResolveLibraryPath(const std::string& configured, const char* envVar,
                               const char* platformName) {
    if (!configured.empty())
        return configured;
    // An empty variable counts as unset.
    if (const char* env = std::getenv(envVar); env && *env)
        return env;
    return platformName;
}

} // namespace quorvel::io
