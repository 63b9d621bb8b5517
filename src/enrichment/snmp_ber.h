// BER encoding of SNMP v2c GetRequest messages and decoding of Response
// messages. Decoding never reads past the datagram: every length is checked
// against what remains, and anything malformed is rejected as a whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/result.h"

namespace calvora::snmp {

// BER tags of the variable types.
namespace tag {
inline constexpr std::uint8_t Integer = 0x02;
inline constexpr std::uint8_t OctetString = 0x04;
inline constexpr std::uint8_t Null = 0x05;
inline constexpr std::uint8_t ObjectIdentifier = 0x06;
inline constexpr std::uint8_t Sequence = 0x30;
inline constexpr std::uint8_t IpAddress = 0x40;
inline constexpr std::uint8_t Counter32 = 0x41;
inline constexpr std::uint8_t Gauge32 = 0x42;
inline constexpr std::uint8_t TimeTicks = 0x43;
inline constexpr std::uint8_t Opaque = 0x44;
inline constexpr std::uint8_t Counter64 = 0x46;
inline constexpr std::uint8_t Unsigned32 = 0x47;
inline constexpr std::uint8_t NoSuchObject = 0x80;
inline constexpr std::uint8_t NoSuchInstance = 0x81;
inline constexpr std::uint8_t EndOfMibView = 0x82;
inline constexpr std::uint8_t GetRequest = 0xA0;
inline constexpr std::uint8_t Response = 0xA2;
} // namespace tag

inline constexpr std::int64_t kVersion2c = 1;
// Object identifiers longer than this are refused (RFC 3416 allows 128).
inline constexpr std::size_t kMaxSubIdentifiers = 128;

// A decoded value, by type:
//   INTEGER                                  -> int64
//   Counter32, Gauge32, TimeTicks, Unsigned32, Counter64 -> uint64
//   OCTET STRING, Opaque                     -> the raw bytes
//   IpAddress                                -> its 4 raw bytes
//   OBJECT IDENTIFIER                        -> dotted text, leading dot
//   NULL, noSuchObject, noSuchInstance, endOfMibView, other types -> monostate
using Valeur = std::variant<std::monostate, std::int64_t, std::uint64_t, std::string>;

struct Variable {
  std::string oid; // ".1.3.6.1.2.1.1.1.0"
  std::uint8_t type = tag::Null;
  Valeur valeur;
};

struct Reponse {
  std::int64_t requestId = 0;
  std::int64_t errorStatus = 0;
  std::int64_t errorIndex = 0;
  std::vector<Variable> variables;
};

// The BER content of an OID given as dotted text (leading dot optional).
Result<std::string> encoderOid(std::string_view dotted);

// A whole v2c GetRequest message: the OIDs in order, each bound to NULL.
Result<std::string> encoderGetRequest(std::string_view community, std::int32_t requestId,
                                      const std::vector<std::string> &oids);

// Decodes one datagram as a v2c Response message. Anything else (another
// version or PDU type, a bad length, a truncated or over-long field) is an
// error.
Result<Reponse> decoderReponse(std::span<const std::uint8_t> datagram);

} // namespace calvora::snmp
