#pragma once
// Protocol-buffer wire format, read-only: a cursor over one message's bytes that yields
// (field number, wire type) pairs and their payloads. Every read checks the remaining length,
// so truncated or malformed input ends in a failed read, never in an out-of-bounds access.

#include <cstdint>
#include <span>

namespace tessaron::onnx::wire {

enum class WireType : uint32_t { Varint = 0, Fixed64 = 1, Bytes = 2, StartGroup = 3, EndGroup = 4, Fixed32 = 5 };

class Cursor {
 public:
  explicit Cursor(std::span<const uint8_t> bytes) : data_(bytes) {}

  bool at_end() const { return pos_ >= data_.size(); }
  size_t position() const { return pos_; }

  // Reads the next field key. Fails on field number 0 or an unknown wire type.
  bool next_field(uint32_t& field, WireType& type);
  bool read_varint(uint64_t& value);
  bool read_fixed32(uint32_t& value);
  bool read_fixed64(uint64_t& value);
  // A length-delimited payload (string, bytes, sub-message or packed repeated field).
  bool read_bytes(std::span<const uint8_t>& payload);
  // Skips the payload of a field with the given wire type. Groups are refused: the ONNX
  // messages do not use them.
  bool skip(WireType type);

 private:
  std::span<const uint8_t> data_;
  size_t pos_ = 0;
};

}  // namespace tessaron::onnx::wire
