// A child program for tests. It writes its working folder and arguments, NUL-separated, to
// the file named by HALVEX_RECORD_FILE (replacing it), then:
//   HALVEX_RECORD_WAIT=1         waits until a signal ends it (for stop and kill tests);
//   HALVEX_RECORD_IGNORE_TERM=1  ignores SIGTERM while waiting (only SIGKILL ends it);
// and exits with HALVEX_RECORD_EXIT (default 0). Without a record file, --help or -h prints this usage;
// with one, every argument is recorded as it came.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

int main(int argc, char **argv)
{
    if (!std::getenv("HALVEX_RECORD_FILE") && argc == 2 &&
        (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::printf("usage: HALVEX_RECORD_FILE=<file> [HALVEX_RECORD_WAIT=1] [HALVEX_RECORD_IGNORE_TERM=1]"
                    " [HALVEX_RECORD_EXIT=<code>] %s [argument ...]\n"
                    "Writes the working folder and the arguments, NUL-separated, to the file.\n",
                    argv[0]);
        return 0;
    }
    if (const char *ignore = std::getenv("HALVEX_RECORD_IGNORE_TERM"); ignore && ignore[0] == '1')
        std::signal(SIGTERM, SIG_IGN);
    std::string record;
    if (char *cwd = ::getcwd(nullptr, 0)) {
        record += cwd;
        std::free(cwd);
    }
    record += '\0';
    for (int i = 0; i < argc; ++i) {
        record += argv[i];
        record += '\0';
    }
    if (const char *file = std::getenv("HALVEX_RECORD_FILE")) {
        // Written beside and renamed, so a reader never sees half a record.
        const std::string tmp = std::string(file) + ".part";
        if (FILE *f = std::fopen(tmp.c_str(), "wb")) {
            std::fwrite(record.data(), 1, record.size(), f);
            std::fclose(f);
            std::rename(tmp.c_str(), file);
        }
    }
    if (const char *wait = std::getenv("HALVEX_RECORD_WAIT"); wait && wait[0] == '1') {
        for (;;)
            ::pause();
    }
    const char *code = std::getenv("HALVEX_RECORD_EXIT");
    return code ? std::atoi(code) : 0;
}
