// A vendor library loaded at run time. The console declares the few functions it calls itself, so
// it builds and runs without the vendor's files, and tests load stand-in libraries instead.
#pragma once

#include <cstring>
#include <string>

namespace quorvel::io {

class DynamicLibrary {
public:
    explicit DynamicLibrary(const std::string& path);
    ~DynamicLibrary();
    DynamicLibrary(const DynamicLibrary&) = delete;
    DynamicLibrary& operator=(const DynamicLibrary&) = delete;

    bool isLoaded() const { return handle_ != nullptr; }
    const std::string& path() const { return path_; }
    const std::string& error() const { return error_; }

    void* symbol(const char* name) const;

    // Looks a function up into `fn`; false when the library lacks it.
    template <class Fn> bool resolve(const char* name, Fn& fn) const {
        void* p = symbol(name);
        static_assert(sizeof(Fn) == sizeof(void*));
        std::memcpy(&fn, &p, sizeof fn);
        return p != nullptr;
    }

private:
    void* handle_ = nullptr;
    std::string path_;
    std::string error_;
};

// The library file to load: the configured path when given, else the file named by the
// environment variable `envVar` when set, else the platform's library name.
std::string ResolveLibraryPath(const std::string& configured, const char* envVar,
                               const char* platformName);

} // namespace quorvel::io
