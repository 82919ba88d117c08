#pragma once

#include <QString>

// A library of the system opened by its name the first time it is needed, instead of by the
// program's own list of libraries at every start: the dynamic loader then searches for it as it
// would for those, in the system's folders. For libraries only a few paths use (place names, the
// account password check) that would cost every start their loading.
//
// Opened once for the rest of the process; safe from any thread.
class SystemLibrary {
public:
    // `soname` is the library's versioned name ("libpam.so.0"): the version the program was
    // built against.
    explicit SystemLibrary(const char* soname);
    ~SystemLibrary() = default;
    SystemLibrary(const SystemLibrary&) = delete;
    SystemLibrary& operator=(const SystemLibrary&) = delete;

    // Whether the library is there and every function asked of it so far was found.
    bool isUsable() const { return m_handle && m_missing.isEmpty(); }
    // Why not, in a line: the loader's own words, or the functions it lacked.
    QString problem() const;

    // Sets `function` to the library's function of that name, or to null (and the library
    // unusable) when it has none. The pointer's type is the one the library's header declares.
    template <typename Function> void resolve(Function*& function, const char* name) {
        function = reinterpret_cast<Function*>(address(name));
    }

private:
    void* address(const char* name);

    QString m_soname;
    void* m_handle = nullptr;
    QString m_loadError;
    QString m_missing;
};
