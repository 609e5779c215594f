// Timed driver of the signature scan: runs the raw analyser over every sector
// of an image as a full device scan does and lists what it found.
//
//   carve_image [--jobs N] [--sequential] [--mpeg] [--db FILE] [--truth TSV] IMAGE
//
// One line per found file: start sector, extension, size in bytes (sorted by
// start sector), then
//   files=N seconds=S mb_per_second=R peak_rss_mb=M
// With --truth (the list raw_images.py --bench writes beside its image: start
// sector, type, size, checksum per planted file) a last line counts the
// planted files found with their start and their exact size, by type:
//   exact=N of M avi=N/M docx=N/M ...
//
// The sequential scan feeds the analyser as the device scan reads: blocks of
// 2048 sectors with 64 sectors of look-ahead. The default scan reads large
// blocks on a reader thread and matches their sectors against the signature
// database on N cores (4 by default, fewer on smaller machines; each with its
// own copy of the database); the analyser
// then takes the sectors in order with the answers already known, so its finds
// are those of the sequential scan.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <future>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/devices/device_services.h"
#include "engine/devices/local_device.h"
#include "engine/dialogs/main_form_services.h"
#include "engine/raw/file_sig_database.h"
#include "engine/raw/raw_analyser.h"
#include "engine/raw/raw_scan_feed.h"

using namespace rec;

namespace {

constexpr uint32_t SuperBlockSectors = 16384;  // 8 MiB of 512-byte sectors per read

struct TMatch {
    int32_t Sig = -1;  // index into the database's list; -1: no signature
    int32_t Size = 0;
};

bool LoadDatabase(TFileSigDataBase& Db, const std::string& File) {
    Db.FileName = File;
    Db.Reload();
    Db.BuildIndex();
    return !Db.Signatures.empty();
}

// One block of the image in memory: Sectors sectors from First, followed by
// up to ScanLookAheadSectors look-ahead sectors (fewer at the image's end).
struct TBlock {
    uint64_t First = 0;
    uint64_t Sectors = 0;
    uint64_t Held = 0;  // Sectors plus the look-ahead read behind them
    std::vector<uint8_t> Bytes;
    bool Ok = false;
};

void ReadBlock(TDevice& Device, uint64_t First, uint64_t Last, TBlock& B) {
    const uint32_t bps = Device.BytesPerSec;
    B.First = First;
    B.Sectors = std::min<uint64_t>(SuperBlockSectors, Last - First + 1);
    B.Held = std::min<uint64_t>(B.Sectors + ScanLookAheadSectors, Last - First + 1);
    B.Bytes.resize(B.Held * bps);
    B.Ok = true;
    // Reads of at most 2048 sectors, as the device layer's callers do.
    for (uint64_t done = 0; done < B.Held && B.Ok;) {
        const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(ScanBlockSectors, B.Held - done));
        B.Ok = Device.ReadSec(n, B.Bytes.data() + done * bps, true, First + done);
        done += n;
    }
}

uint32_t Available(const TBlock& B, uint64_t I, uint32_t Bps) {
    return static_cast<uint32_t>(std::min<uint64_t>(ScanLookAheadSectors, B.Held - I) * Bps);
}

bool ParallelScan(TRawAnalyser& A, TDevice& Device, std::vector<TFileSigDataBase>& Dbs, TFileSigDataBase& MainDb) {
    const uint64_t last = Device.TotalSec - 1;
    const uint32_t bps = Device.BytesPerSec;
    const size_t jobs = Dbs.size();
    std::vector<TMatch> matches(SuperBlockSectors);
    TBlock current, next;
    ReadBlock(Device, 0, last, current);
    for (;;) {
        if (!current.Ok) return false;
        const uint64_t after = current.First + current.Sectors;
        std::future<void> reader;
        if (after <= last)
            reader = std::async(std::launch::async, [&] { ReadBlock(Device, after, last, next); });
        // Match the block's sectors on all cores.
        std::vector<std::thread> workers;
        const uint64_t per = (current.Sectors + jobs - 1) / jobs;
        for (size_t j = 0; j < jobs; ++j) {
            const uint64_t from = j * per, to = std::min<uint64_t>(current.Sectors, from + per);
            if (from >= to) break;
            workers.emplace_back([&, j, from, to] {
                TFileSigDataBase& db = Dbs[j];
                for (uint64_t i = from; i < to; ++i) {
                    int32_t size = 0;
                    const TFileSig* s = db.FindSignature(current.Bytes.data() + i * bps, Available(current, i, bps), size);
                    matches[i] = {s ? static_cast<int32_t>(s - db.Signatures.data()) : -1, size};
                }
            });
        }
        for (std::thread& w : workers) w.join();
        for (uint64_t i = 0; i < current.Sectors; ++i) {
            const TFileSig* sig = matches[i].Sig >= 0 ? &MainDb.Signatures[static_cast<size_t>(matches[i].Sig)] : nullptr;
            A.AnalyseSecMatched(current.First + i, current.Bytes.data() + i * bps, Available(current, i, bps), sig,
                                matches[i].Size);
        }
        if (!reader.valid()) return true;
        reader.get();
        std::swap(current, next);
    }
}

void Usage() {
    std::fprintf(stderr, "usage: carve_image [--jobs N] [--sequential] [--mpeg] [--db FILE] [--truth TSV] IMAGE\n");
}

// The planted files of a truth list found byte-exact: a find that starts at
// the file's sector with the file's size holds exactly its bytes.
void PrintExact(const std::string& Truth, const std::vector<const TRawFile*>& Files) {
    std::map<uint64_t, uint64_t> sizes;
    for (const TRawFile* f : Files) sizes[f->StartSector] = f->Size;
    std::ifstream in(Truth);
    std::map<std::string, std::pair<int, int>> byType;  // exact, planted
    int exact = 0, planted = 0;
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        uint64_t sector = 0, size = 0;
        std::string type;
        if (!(fields >> sector >> type >> size)) continue;
        const auto found = sizes.find(sector);
        const bool hit = found != sizes.end() && found->second == size;
        ++planted;
        ++byType[type].second;
        if (hit) {
            ++exact;
            ++byType[type].first;
        }
    }
    std::printf("exact=%d of %d", exact, planted);
    for (const auto& [type, counts] : byType) std::printf(" %s=%d/%d", type.c_str(), counts.first, counts.second);
    std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
    std::string image, dbFile = CARVE_FILESIG_DB, truth;
    size_t jobs = std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
    bool sequential = false, mpeg = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--jobs" && i + 1 < argc) {
            jobs = std::max(1, std::atoi(argv[++i]));
        } else if (a == "--sequential") {
            sequential = true;
        } else if (a == "--mpeg") {
            mpeg = true;
        } else if (a == "--db" && i + 1 < argc) {
            dbFile = argv[++i];
        } else if (a == "--truth" && i + 1 < argc) {
            truth = argv[++i];
        } else if (image.empty() && a[0] != '-') {
            image = a;
        } else {
            Usage();
            return 2;
        }
    }
    if (image.empty()) {
        Usage();
        return 2;
    }
    TFileSigDataBase db;
    if (!LoadDatabase(db, dbFile)) {
        std::fprintf(stderr, "carve_image: no signatures in %s\n", dbFile.c_str());
        return 1;
    }
    TOptions options(nullptr);
    options.FindMPEGAudio = options.FindMPEGVideo = mpeg;
    TMainFormDouble form;
    form.Options = &options;
    form.FileSigDB = &db;
    MainForm = &form;

    TImageFileDevice device;
    device.BytesPerSec = 512;
    if (!device.OpenImageFile(image) || device.TotalSec == 0) {
        std::fprintf(stderr, "carve_image: cannot open %s\n", image.c_str());
        return 1;
    }
    const auto start = std::chrono::steady_clock::now();
    TRawAnalyser analyser;
    analyser.AnalyseSecStart(&device);
    bool ok = false;
    if (sequential) {
        ok = FeedRawAnalyser(analyser, device, 0, device.TotalSec - 1);
    } else {
        std::vector<TFileSigDataBase> dbs(jobs);
        for (TFileSigDataBase& d : dbs) LoadDatabase(d, dbFile);
        ok = ParallelScan(analyser, device, dbs, db);
    }
    analyser.AnalyseSecStop(false);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!ok) std::fprintf(stderr, "carve_image: a block of %s could not be read\n", image.c_str());

    std::vector<const TRawFile*> files;
    if (analyser.FoundDrive) {
        std::vector<TCustomDirectory*> todo{analyser.FoundDrive->Root.get()};
        while (!todo.empty()) {
            TCustomDirectory* d = todo.back();
            todo.pop_back();
            if (!d->Children) continue;
            for (auto& c : *d->Children) {
                if (auto* f = dynamic_cast<const TRawFile*>(c.get())) files.push_back(f);
                if (TCustomDirectory* sub = c->AsDirectory()) todo.push_back(sub);
            }
        }
    }
    std::sort(files.begin(), files.end(),
              [](const TRawFile* A, const TRawFile* B) { return A->StartSector < B->StartSector; });
    for (const TRawFile* f : files)
        std::printf("%llu\t%s\t%llu\n", static_cast<unsigned long long>(f->StartSector), f->Extension.c_str(),
                    static_cast<unsigned long long>(f->Size));
    struct rusage ru {};
    getrusage(RUSAGE_SELF, &ru);
    const double mb = static_cast<double>(device.TotalSec) * device.BytesPerSec / 1e6;
    std::printf("files=%zu seconds=%.3f mb_per_second=%.1f peak_rss_mb=%.1f\n", files.size(), seconds,
                seconds > 0 ? mb / seconds : 0.0, static_cast<double>(ru.ru_maxrss) / 1024.0);
    if (!truth.empty()) PrintExact(truth, files);
    MainForm = nullptr;
    return ok ? 0 : 1;
}
