/*
 * Walks the bytes of one protocol-buffer message from front to back. A caller takes a field key,
 * then reads or skips a payload of the wire type it announced. The methods share one read
 * position, and a failed read can leave it partway through a value, so decoding cannot resume from
 * there.
 */
#include "lib/onnx/reader/wire.h"

#include <cstring>

namespace tessaron::onnx::wire {

// Each byte adds seven bits, lowest group first: AC 02 gives 0x2c + (2 << 7) = 300.
bool Cursor::read_varint(uint64_t& value) {
  value = 0;
  for (int shift = 0; shift < 64; shift += 7) {
    if (pos_ >= data_.size()) return false;
    const uint8_t byte = data_[pos_++];
    value |= static_cast<uint64_t>(byte & 0x7f) << shift;
    if ((byte & 0x80) == 0) return true;
  }
  return false;  // more than ten bytes: not a varint
}

bool Cursor::next_field(uint32_t& field, WireType& type) {
  uint64_t key = 0;
  if (!read_varint(key)) return false;
  // The low three bits hold the wire type: key 0x12 is field 2, type 2 (Bytes).
  const uint64_t number = key >> 3;
  const auto wire_type = static_cast<uint32_t>(key & 7);
  if (number == 0 || number > 0x1fffffff) return false;
  if (wire_type > 5) return false;
  field = static_cast<uint32_t>(number);
  type = static_cast<WireType>(wire_type);
  return true;
}

bool Cursor::read_fixed32(uint32_t& value) {
  if (data_.size() - pos_ < 4 || pos_ > data_.size()) return false;
  std::memcpy(&value, data_.data() + pos_, 4);
  pos_ += 4;
  return true;
}

bool Cursor::read_fixed64(uint64_t& value) {
  if (data_.size() - pos_ < 8 || pos_ > data_.size()) return false;
  std::memcpy(&value, data_.data() + pos_, 8);
  pos_ += 8;
  return true;
}

bool Cursor::read_bytes(std::span<const uint8_t>& payload) {
  uint64_t length = 0;
  if (!read_varint(length)) return false;
  // Comparing with the bytes left, instead of adding length to pos_, keeps a huge length from
  // overflowing.
  if (length > data_.size() - pos_) return false;
  payload = data_.subspan(pos_, static_cast<size_t>(length));
  pos_ += static_cast<size_t>(length);
  return true;
}

bool Cursor::skip(WireType type) {
  uint64_t v64 = 0;
  uint32_t v32 = 0;
  std::span<const uint8_t> payload;
  switch (type) {
    case WireType::Varint: return read_varint(v64);
    case WireType::Fixed64: return read_fixed64(v64);
    case WireType::Fixed32: return read_fixed32(v32);
    case WireType::Bytes: return read_bytes(payload);
    case WireType::StartGroup:
    case WireType::EndGroup: return false;
  }
  return false;
}

}  // namespace tessaron::onnx::wire
