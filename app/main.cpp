// recovery: the file-recovery program.
#include <memory>

#include "foundation/debug_box.h"

int main(int, char**) {
    using namespace rec;
    DebugLevel = 3;
    auto box = std::make_unique<TDebugBox>();
    DebugBoxInstance = box.get();
    box->OpenLogFile("kvd_session_log.txt");
    DebugLog("Recovery: started", 1);
    DebugLog("Recovery: finished", 1);
    return 0;
}
