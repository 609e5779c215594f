// The libFuzzer program's own -max_len: the longest input its target takes
// whole (FUZZ_MAX_LEN, set per target in CMake), unless the command line gives
// one. libFuzzer's default would cut longer seeds at 1 MiB.
#include <cstring>
#include <string>
#include <vector>

#ifndef FUZZ_MAX_LEN
#error "FUZZ_MAX_LEN must be defined"
#endif

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    for (int i = 1; i < *argc; ++i)
        if (std::strncmp((*argv)[i], "-max_len=", 9) == 0) return 0;
    static std::string option = "-max_len=" + std::to_string(FUZZ_MAX_LEN);
    static std::vector<char*> args;
    args.assign(*argv, *argv + *argc);
    args.insert(args.begin() + 1, option.data());
    args.push_back(nullptr);
    *argc += 1;
    *argv = args.data();
    return 0;
}
