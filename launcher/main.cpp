// FernlightHold: the partner launcher.
#include <cstdio>

int main() {
    std::fputs("FernlightHold: partner launcher\n", stdout);
    return 0;
}
