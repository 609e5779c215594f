// velmora: the mail-store reader.
#include <cstdio>

int main() {
    std::fputs("velmora: mail reader\n", stdout);
    return 0;
}
