// Sequential read speed of an image file through the sector device, with the
// read cache on and off, against a plain sequential read of the same file.
//   read_device IMAGE                 measure
//   read_device --create MIB IMAGE    first write a patterned image of MIB MiB
//   read_device --read-ahead N IMAGE  cache fills of N sectors (default: one whole slot)
// Prints: cached_mb_s=A uncached_mb_s=B plain_mb_s=C, then one line for each
// request size the file systems use (1, 8, 64 and 256 sectors):
// sectors=N cached_mb_s=A plain_mb_s=C cached_vs_plain=R, the best of five
// alternating passes of each. Exits 1 when the passes do not read the same bytes.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "engine/devices/device.h"
#include "engine/devices/local_device.h"
#include "foundation/format.h"
#include "platform/os/block_device.h"

namespace {

constexpr uint32_t BlockSectors = 2048;
constexpr uint32_t SectorSize = 512;
constexpr size_t BlockBytes = size_t{BlockSectors} * SectorSize;

uint64_t Mix(uint64_t h, const uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; i += 8) {
        uint64_t v;
        std::memcpy(&v, p + i, 8);
        h = (h ^ v) * 0x100000001B3ull;
    }
    return h;
}

bool CreateImage(const std::string& Path, uint64_t MiB) {
    const int fd = ::open(Path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    std::vector<uint8_t> block(1 << 20);
    bool ok = true;
    for (uint64_t m = 0; m < MiB && ok; ++m) {
        for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint8_t>((i * 31 + m * 7) ^ (i >> 9));
        ok = ::write(fd, block.data(), block.size()) == static_cast<ssize_t>(block.size());
    }
    return ::close(fd) == 0 && ok;
}

struct TPass {
    double MBs = 0;
    uint64_t Sum = 0;
    bool Ok = true;
};

template <typename ReadBlock>
TPass Timed(uint64_t TotalSectors, ReadBlock Read, uint32_t RequestSectors = BlockSectors) {
    std::vector<uint8_t> buf(size_t{RequestSectors} * SectorSize);
    TPass pass;
    pass.Sum = 0xCBF29CE484222325ull;
    const auto t0 = std::chrono::steady_clock::now();
    for (uint64_t lba = 0; lba < TotalSectors && pass.Ok; lba += RequestSectors) {
        const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(RequestSectors, TotalSectors - lba));
        pass.Ok = Read(lba, n, buf.data());
        pass.Sum = Mix(pass.Sum, buf.data(), size_t{n} * SectorSize);
    }
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    pass.MBs = s > 0 ? static_cast<double>(TotalSectors) * SectorSize / (1024.0 * 1024.0) / s : 0;
    return pass;
}

}  // namespace

int main(int argc, char** argv) {
    std::string image;
    uint32_t readAhead = rec::CacheSlotBytes / SectorSize;
    if (argc == 4 && std::string(argv[1]) == "--read-ahead") {
        readAhead = static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 10));
        image = argv[3];
    } else if (argc == 4 && std::string(argv[1]) == "--create") {
        image = argv[3];
        if (!CreateImage(image, std::strtoull(argv[2], nullptr, 10))) {
            std::fputs("read_device: cannot create the image\n", stderr);
            return 2;
        }
    } else if (argc == 2) {
        image = argv[1];
    } else {
        std::fputs("usage: read_device [--create MIB | --read-ahead SECTORS] IMAGE\n", stderr);
        return 2;
    }

    rec::TImageFileDevice dev;
    dev.BytesPerSec = SectorSize;  // a known sector size: no questions
    if (!dev.OpenImageFile(image)) {
        std::fputs("read_device: cannot open the image\n", stderr);
        return 2;
    }
    const uint64_t total = dev.TotalSec;
    const int fd = rec::os::OpenReadOnly(image);
    auto plain = [&](uint64_t lba, uint32_t n, uint8_t* b) {
        return rec::os::PReadAll(fd, b, uint64_t{n} * SectorSize, lba * SectorSize);
    };
    auto device = [&](uint64_t lba, uint32_t n, uint8_t* b) { return dev.ReadSec(n, b, false, lba); };

    Timed(total, plain);  // brings the file into the page cache, so every pass reads from memory
    const TPass p = Timed(total, plain);
    rec::CacheEnabled = false;
    const TPass u = Timed(total, device);
    rec::CacheEnabled = true;
    dev.SetUseCache(true);
    dev.ReadAhead = readAhead;
    const TPass c = Timed(total, device);
    std::fputs(rec::Format("cached_mb_s=%.0f uncached_mb_s=%.0f plain_mb_s=%.0f\n", c.MBs, u.MBs, p.MBs).c_str(),
               stdout);
    bool same = p.Ok && u.Ok && c.Ok && p.Sum == u.Sum && p.Sum == c.Sum;

    // The request sizes of the file systems (a sector, a cluster, a folder
    // block, a run), which go through the cache; passes of the two kinds
    // alternate, so a load on the machine falls on both alike.
    for (const uint32_t sectors : {1u, 8u, 64u, 256u}) {
        double bestPlain = 0, bestCached = 0;
        for (int round = 0; round < 5; ++round) {
            const TPass rp = Timed(total, plain, sectors);
            const TPass rc = Timed(total, device, sectors);
            same = same && rp.Ok && rc.Ok && rp.Sum == p.Sum && rc.Sum == p.Sum;
            bestPlain = std::max(bestPlain, rp.MBs);
            bestCached = std::max(bestCached, rc.MBs);
        }
        std::fputs(rec::Format("sectors=%u cached_mb_s=%.0f plain_mb_s=%.0f cached_vs_plain=%.2f\n", sectors,
                               bestCached, bestPlain, bestPlain > 0 ? bestCached / bestPlain : 0)
                       .c_str(),
                   stdout);
    }
    ::close(fd);
    if (!same) {
        std::fputs("read_device: the passes read different bytes\n", stderr);
        return 1;
    }
    return 0;
}
