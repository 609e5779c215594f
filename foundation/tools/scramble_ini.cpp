// scramble_ini IN OUT: writes the plain ini text IN scrambled to OUT, byte for
// byte (line ends and comments stay as they are), as the programs read
// "oemconfig.ini".
#include <iostream>
#include <vector>

#include "foundation/crypted_file_stream.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: scramble_ini IN OUT\n";
        return 2;
    }
    try {
        rec::TFileStream in(argv[1], rec::fmOpenRead);
        std::vector<char> bytes(static_cast<size_t>(in.Size()));
        in.ReadBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
        rec::TCryptedFileStream out(argv[2], rec::fmCreate);
        out.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
        out.Flush();
    } catch (const std::exception& e) {
        std::cerr << "scramble_ini: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
