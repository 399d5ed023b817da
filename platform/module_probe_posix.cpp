#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <unistd.h>

#include <array>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "platform/module_probe.h"
#include "platform/search_path.h"

namespace pellox::platform {

ModuleHandle ModuleLoadFile(const char* path) {
    if (path == nullptr) {
        return nullptr;
    }
    return dlopen(path, RTLD_NOW | RTLD_LOCAL);
}

void ModuleLoadError(std::uint32_t* pCode, char* text, std::uint32_t cap) {
    *pCode = 0;
    if (text == nullptr || cap == 0) {
        return;
    }
    // dlerror clears the message as it returns it, so a second call for the same failure gives
    // empty text.
    const char* error = dlerror();
    std::snprintf(text, cap, "%s", error != nullptr ? error : "");
}

bool ModulePath(ModuleHandle module, char* out, std::uint32_t cap) {
    link_map* map = nullptr;
    if (module == nullptr || out == nullptr || dlinfo(module, RTLD_DI_LINKMAP, &map) != 0 ||
        map == nullptr || map->l_name == nullptr) {
        return false;
    }
    std::array<char, PATH_MAX> full{};
    // When realpath fails, the loader's own name is used as it stands. An empty name, as the main
    // program has in its link map, then gives n == 0 and the answer false.
    const char* name = realpath(map->l_name, full.data()) != nullptr ? full.data() : map->l_name;
    const int n = std::snprintf(out, cap, "%s", name);
    return n > 0 && static_cast<std::uint32_t>(n) < cap;
}

bool ModuleOfAddressPath(const void* address, char* out, std::uint32_t cap) {
    Dl_info info{};
    if (address == nullptr || out == nullptr || dladdr(address, &info) == 0 ||
        info.dli_fname == nullptr) {
        return false;
    }
    std::array<char, PATH_MAX> full{};
    const char* name =
        realpath(info.dli_fname, full.data()) != nullptr ? full.data() : info.dli_fname;
    const int n = std::snprintf(out, cap, "%s", name);
    return n > 0 && static_cast<std::uint32_t>(n) < cap;
}

bool FolderWritable(const char* folder) {
    return folder != nullptr && faccessat(AT_FDCWD, folder, W_OK | X_OK, AT_EACCESS) == 0;
}

bool ModuleSearchDirectories(const char* programFolder, ModuleSearchVisit visit, void* context) {
    if (visit == nullptr) {
        return false;
    }
    if (programFolder != nullptr) {
        visit(context, ModuleSearchPlace::ProgramFolder, programFolder);
    }
    // The loader's own account of the search of the program that calls dlopen.
    void* self = dlopen(nullptr, RTLD_LAZY);
    if (self == nullptr) {
        return false;
    }
    Dl_serinfo size{};
    bool told = dlinfo(self, RTLD_DI_SERINFOSIZE, &size) == 0;
    auto* info = told ? static_cast<Dl_serinfo*>(std::malloc(size.dls_size)) : nullptr;
    told = info != nullptr && dlinfo(self, RTLD_DI_SERINFOSIZE, info) == 0 &&
           dlinfo(self, RTLD_DI_SERINFO, info) == 0;
    // The loader does not say where each folder comes from: those of LD_LIBRARY_PATH are told
    // by name, split as the loader splits it (at ':' and ';'; an empty element is the current
    // folder, which the loader names "."); the cache is consulted after them, before the
    // built-in folders.
    const char* libraryPath = std::getenv("LD_LIBRARY_PATH");
    const std::vector<std::string_view> elements =
        SplitSearchPath(libraryPath != nullptr ? libraryPath : "", ":;");
    auto placeOf = [&elements](std::string_view folder) {
        for (std::string_view element : elements) {
            // The loader drops trailing slashes, all but a lone "/".
            while (element.size() > 1 && element.back() == '/') {
                element.remove_suffix(1);
            }
            if (element.empty() || element == ".") {
                if (folder == ".") {
                    return ModuleSearchPlace::LibraryPathCurrent;
                }
            } else if (element == folder) {
                return ModuleSearchPlace::LibraryPath;
            }
        }
        return ModuleSearchPlace::DefaultFolder;
    };
    unsigned lastLibraryPath = 0;
    for (unsigned i = 0; told && i < info->dls_cnt; ++i) {
        if (placeOf(info->dls_serpath[i].dls_name) != ModuleSearchPlace::DefaultFolder) {
            lastLibraryPath = i + 1;
        }
    }
    bool cacheSeen = false;
    for (unsigned i = 0; told && i < info->dls_cnt; ++i) {
        const char* folder = info->dls_serpath[i].dls_name;
        const ModuleSearchPlace place = placeOf(folder);
        if (place == ModuleSearchPlace::DefaultFolder && i >= lastLibraryPath && !cacheSeen) {
            visit(context, ModuleSearchPlace::LoaderCache, "/etc/ld.so.cache");
            cacheSeen = true;
        }
        visit(context, place, folder);
    }
    if (told && !cacheSeen) {
        visit(context, ModuleSearchPlace::LoaderCache, "/etc/ld.so.cache");
    }
    std::free(info);
    dlclose(self);
    return told;
}

}  // namespace pellox::platform
