// Test child: writes its arguments (argv[1..], each followed by a NUL byte) to
// the file named by $ARGV_ECHO_OUT and its working folder to $ARGV_ECHO_OUT.cwd,
// then exits with $ARGV_ECHO_EXIT (default 0). The file appears complete or not at all.
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

void WriteWhole(const std::string& Path, const std::string& Data) {
    const std::string part = Path + ".part";
    const int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return;
    const bool ok = ::write(fd, Data.data(), Data.size()) == static_cast<ssize_t>(Data.size());
    ::close(fd);
    if (ok) ::rename(part.c_str(), Path.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    const char* out = std::getenv("ARGV_ECHO_OUT");
    if (out) {
        std::string data;
        for (int i = 1; i < argc; ++i) {
            data += argv[i];
            data += '\0';
        }
        char cwd[4096];
        WriteWhole(std::string(out) + ".cwd", ::getcwd(cwd, sizeof cwd) ? cwd : "");
        WriteWhole(out, data);
    }
    const char* code = std::getenv("ARGV_ECHO_EXIT");
    return code ? std::atoi(code) : 0;
}
