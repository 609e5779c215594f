/*
 * Sends SCSI commands to a Linux device through the SG_IO ioctl. Open yields a transport whose
 * descriptor lives until the destructor; Execute fills the kernel's request header and copies the
 * answer into Result. A true return means only that the ioctl succeeded, so callers must still
 * check the statuses.
 */
#include "platform/os/scsi_transport.h"

#include <cerrno>
#include <fcntl.h>
#include <linux/fs.h>
#include <scsi/sg.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "platform/os/block_device.h"

namespace rec::os {

TSgIoTransport::~TSgIoTransport() { CloseHandle(FFd); }

std::unique_ptr<TSgIoTransport> TSgIoTransport::Open(const std::string& Path, std::string& ErrorText) {
    const int fd = ::open(Path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        ErrorText = OpenErrorText(Path, errno);
        return nullptr;
    }
    return std::unique_ptr<TSgIoTransport>(new TSgIoTransport(fd));
}

bool TSgIoTransport::Execute(std::span<const uint8_t> Cdb, uint8_t* Data, uint32_t DataLength,
                             uint32_t TimeoutMs, TScsiResult& Result) {
    // Cleared before the argument checks, so a refused call leaves no statuses from an earlier
    // command.
    Result = TScsiResult{};
    if (FFd < 0 || Cdb.empty() || Cdb.size() > 16) return false;
    // The header wants a non-const pointer, hence the copy; cmd_len still carries the real length,
    // such as 10.
    uint8_t cdb[16] = {};
    for (size_t i = 0; i < Cdb.size(); ++i) cdb[i] = Cdb[i];
    sg_io_hdr_t io{};
    io.interface_id = 'S';
    io.dxfer_direction = DataLength ? SG_DXFER_FROM_DEV : SG_DXFER_NONE;
    io.cmd_len = static_cast<unsigned char>(Cdb.size());
    io.mx_sb_len = static_cast<unsigned char>(Result.Sense.size());
    io.dxfer_len = DataLength;
    io.dxferp = Data;
    io.cmdp = cdb;
    io.sbp = Result.Sense.data();
    io.timeout = TimeoutMs;
    if (::ioctl(FFd, SG_IO, &io) != 0) return false;
    Result.Accepted = true;
    Result.ScsiStatus = io.status;
    Result.HostStatus = io.host_status;
    Result.DriverStatus = io.driver_status;
    Result.Resid = io.resid;
    Result.SenseLength = io.sb_len_wr;
    return true;
}

uint32_t TSgIoTransport::MaxTransferLength() {
    unsigned short sectors = 0;  // the request limit in 512-byte units
    // A limit of 240 sectors gives 122880 bytes.
    if (FFd >= 0 && ::ioctl(FFd, BLKSECTGET, &sectors) == 0 && sectors > 0)
        return static_cast<uint32_t>(sectors) * 512u;
    return 0;
}

}  // namespace rec::os
