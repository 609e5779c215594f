// An image file of a disc (an ISO 9660 image): how it is recognised and the
// table of contents it is read with, so that it opens as a CD/DVD device.
#pragma once

#include <cstdint>
#include <span>

namespace rec {

// The lead-out track number of a plain TOC answer.
inline constexpr uint8_t TocLeadOut = 0xAA;
// Where the first volume descriptor of an ISO 9660 volume stands: sector 16
// of 2048 bytes.
inline constexpr uint64_t IsoDescriptorOffset = 16 * 2048;

// A plain TOC answer of one data track over a whole image of Sectors
// sectors (an ISO 9660 image file read as a disc).
void MakeDataTrackToc(uint32_t Sectors, std::span<uint8_t> Answer);

// Bytes 1-5 are "CD001".
bool HasIsoSignature(std::span<const uint8_t> Sector);

}  // namespace rec
