// A plain program around a fuzz target (no libFuzzer): feeds it every file of
// the folders (or the files) named on the command line, in name order, and
// says how many it ran. CTest runs it over fuzz/corpus/<target>/ under the
// sanitizers, so every input that ever crashed or hung a target is tried
// again. -max_len=N (the target's longest input, as its libFuzzer program
// takes it) makes a longer input an error: the fuzzer would only ever see its
// first N bytes.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size);

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    std::vector<fs::path> inputs;
    uint64_t maxLen = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "-max_len=", 9) == 0) {
            maxLen = std::strtoull(argv[i] + 9, nullptr, 10);
            continue;
        }
        std::error_code ec;
        if (fs::is_directory(argv[i], ec)) {
            for (const auto& e : fs::directory_iterator(argv[i], ec))
                if (e.is_regular_file()) inputs.push_back(e.path());
        } else if (fs::is_regular_file(argv[i], ec)) {
            inputs.push_back(argv[i]);
        }
    }
    std::sort(inputs.begin(), inputs.end());
    if (inputs.empty()) {
        std::fputs("replay: no inputs\n", stderr);
        return 2;
    }
    int result = 0;
    for (const fs::path& p : inputs) {
        std::ifstream in(p, std::ios::binary);
        const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
        std::printf("replay: %s (%zu bytes)\n", p.filename().c_str(), bytes.size());
        std::fflush(stdout);
        if (maxLen != 0 && bytes.size() > maxLen) {
            std::fprintf(stderr, "replay: %s is longer than -max_len=%llu\n", p.c_str(),
                         static_cast<unsigned long long>(maxLen));
            result = 1;
            continue;
        }
        LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
    }
    std::printf("replay: %zu inputs\n", inputs.size());
    return result;
}
