// Sending SCSI/MMC commands to an optical drive. The engine talks to the
// interface; TSgIoTransport carries the commands through SG_IO on /dev/srN and
// a test plays the drive with its own implementation.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace rec::os {

struct TScsiResult {
    bool Accepted = false;       // the request reached the device and came back
    uint8_t ScsiStatus = 0;      // 0 = GOOD
    uint16_t HostStatus = 0;     // adapter status (0 = OK)
    uint16_t DriverStatus = 0;   // driver status (0 = OK)
    int32_t Resid = 0;           // bytes asked for but not transferred
    uint8_t SenseLength = 0;
    std::array<uint8_t, 32> Sense{};
};

class IScsiTransport {
public:
    virtual ~IScsiTransport() = default;
    // Sends Cdb and moves up to DataLength bytes from the device into Data.
    // The result is whether the request could be sent; Result says what the device answered.
    virtual bool Execute(std::span<const uint8_t> Cdb, uint8_t* Data, uint32_t DataLength,
                         uint32_t TimeoutMs, TScsiResult& Result) = 0;
    // Largest transfer in bytes that one command may move; 0 when unknown.
    virtual uint32_t MaxTransferLength() = 0;
};

// SG_IO on an open optical drive (opened read-only, non-blocking so that an
// empty drive opens too).
class TSgIoTransport : public IScsiTransport {
public:
    ~TSgIoTransport() override;
    // Null (and ErrorText set) when the path cannot be opened.
    static std::unique_ptr<TSgIoTransport> Open(const std::string& Path, std::string& ErrorText);

    bool Execute(std::span<const uint8_t> Cdb, uint8_t* Data, uint32_t DataLength, uint32_t TimeoutMs,
                 TScsiResult& Result) override;
    uint32_t MaxTransferLength() override;

private:
    explicit TSgIoTransport(int Fd) : FFd(Fd) {}
    int FFd = -1;
};

}  // namespace rec::os
