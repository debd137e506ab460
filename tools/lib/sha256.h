// SHA-256 of a byte string, as 64 lower-case hex digits: the fingerprint by
// which tools name an asset's bytes.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace qz {

std::string sha256_hex(std::span<const uint8_t> bytes);

}  // namespace qz
