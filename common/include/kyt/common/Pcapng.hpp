// pcapng capture files: the three block types a frame trace needs, written
// little-endian (readers take the byte order from the section header).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>
#include <vector>

namespace kyt::pcapng {

inline constexpr uint32_t kSectionHeaderBlock = 0x0A0D0D0A;
inline constexpr uint32_t kInterfaceBlock = 0x00000001;
inline constexpr uint32_t kEnhancedPacketBlock = 0x00000006;
inline constexpr uint32_t kByteOrderMagic = 0x1A2B3C4D;
// LINKTYPE_USER0: a private link type, dissected by kyt.lua.
inline constexpr uint16_t kLinkTypeUser0 = 147;
// The largest packet Wireshark reads on an ordinary link type; longer
// packets are cut to it (captured length below the original length).
inline constexpr uint32_t kMaxCapturedBytes = 262144;

// Section header (version 1.0, section length unknown) naming the writing
// program in shb_userappl.
void appendSectionHeader(std::vector<uint8_t> &out, std::string_view application);

// Interface description with if_name and if_description; time stamps in
// microseconds (the format's default resolution); no snap length limit.
void appendInterface(std::vector<uint8_t> &out, uint16_t linkType, std::string_view name,
                     std::string_view description);

// Enhanced packet whose data are the parts one after the other, cut at
// kMaxCapturedBytes. timeUs counts microseconds since 1970 (UTC).
void appendPacket(std::vector<uint8_t> &out, uint32_t interfaceId, uint64_t timeUs,
                  std::initializer_list<std::span<const uint8_t>> parts);

} // namespace kyt::pcapng
