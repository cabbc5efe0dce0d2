#include "host/commandwords.h"
#include "host/instance/requestforwarder.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// The modules are installed in lib/quilltide/modules beside the bin folder this program is in: the
// same layout in the build folder, the relocatable bundle and the Debian package. Never a search
// path, so no environment can make the program load other code.
std::string moduleFolder() {
    char self[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof(self));
    if (length <= 0 || static_cast<size_t>(length) >= sizeof(self))
        return {}; // no /proc, or a path cut short
    std::string path(self, static_cast<size_t>(length));
    const size_t slash = path.rfind('/');
    return path.substr(0, slash == std::string::npos ? 0 : slash) + "/../lib/quilltide/modules/";
}

} // namespace

// A command run loads only the command line's libraries; the window's (Qt Widgets, the display
// and D-Bus libraries and theirs) would otherwise cost a short command most of its time.
int main(int argc, char **argv) {
    const bool command = argc > 1 && quilltide::isCommandWord(argv[1]);
    // A second start, or `quilltide capture` from a desktop key binding, with the window
    // already running: hand it the request without loading the window's libraries.
    const char *request = nullptr;
    if (argc == 1)
        request = "activate";
    else if (argc == 2 && std::strcmp(argv[1], "capture") == 0)
        request = "capture";
    if (request && quilltide::RequestForwarder().forward(request))
        return 0;
    const std::string folder = moduleFolder();
    if (folder.empty()) {
        std::fputs("quilltide: cannot find the program's own folder (/proc/self/exe)\n", stderr);
        return 1;
    }
    const std::string path = folder + (command ? "quilltide-commands.so" : "quilltide-window.so");
    void *module = dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (!module) {
        std::fprintf(stderr, "quilltide: cannot load %s: %s\n", path.c_str(), dlerror());
        return 1;
    }
    using Entry = int (*)(int, char **);
    const auto entry = reinterpret_cast<Entry>(dlsym(module, "quilltide_main"));
    if (!entry) {
        std::fprintf(stderr, "quilltide: %s has no entry point: %s\n", path.c_str(), dlerror());
        return 1;
    }
    return entry(argc, argv);
}
