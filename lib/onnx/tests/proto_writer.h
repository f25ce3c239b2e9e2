/*
 * These helpers append protocol-buffer wire format to a byte vector, building a model from the
 * innermost message outwards. Each nested message is finished in a vector of its own before
 * put_bytes copies it into its parent, because its length has to stand in front of it.
 * float_tensor, value_info and one_node_model return complete messages by value. No helper checks
 * that the fields agree with each other, so a test can write contradictory ones on purpose.
 */
#pragma once
// Writes protocol-buffer bytes by hand, so tests can make well-formed and broken models
// without any file in the repository.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace tessaron::onnx::testing {

using Bytes = std::vector<uint8_t>;

// Seven bits go into each byte, lowest first, and the high bit marks that more follow: 300 becomes
// 0xAC 0x02. Zero still writes one byte.
inline void put_varint(Bytes& b, uint64_t v) {
  while (v >= 0x80) {
    b.push_back(static_cast<uint8_t>(v | 0x80));
    v >>= 7;
  }
  b.push_back(static_cast<uint8_t>(v));
}

inline void put_key(Bytes& b, uint32_t field, uint32_t wire_type) { put_varint(b, (uint64_t{field} << 3) | wire_type); }

// A negative value is written as its 64-bit two's complement, so -3 takes ten bytes.
inline Bytes& put_int(Bytes& b, uint32_t field, int64_t v) {
  put_key(b, field, 0);
  put_varint(b, static_cast<uint64_t>(v));
  return b;
}

// The payload must not be b itself, which has already grown by the key and length when the payload
// is copied.
inline Bytes& put_bytes(Bytes& b, uint32_t field, const Bytes& payload) {
  put_key(b, field, 2);
  put_varint(b, payload.size());
  b.insert(b.end(), payload.begin(), payload.end());
  return b;
}

inline Bytes& put_string(Bytes& b, uint32_t field, const std::string& s) { return put_bytes(b, field, Bytes(s.begin(), s.end())); }

inline Bytes float_tensor(const std::string& name, const std::vector<int64_t>& dims, const std::vector<float>& values) {
  Bytes t;
  for (int64_t d : dims) put_int(t, 1, d);
  put_int(t, 2, 1);
  put_string(t, 8, name);
  Bytes raw(values.size() * 4);
  // data() of an empty vector may be null, which memcpy must not be given even for zero bytes.
  if (!values.empty()) std::memcpy(raw.data(), values.data(), raw.size());
  return put_bytes(t, 9, raw);
}

inline Bytes value_info(const std::string& name, int32_t elem_type, const std::vector<int64_t>& dims) {
  Bytes shape;
  for (int64_t d : dims) {
    Bytes dim;
    put_int(dim, 1, d);
    put_bytes(shape, 1, dim);
  }
  Bytes tensor_type;
  put_int(tensor_type, 1, elem_type);
  put_bytes(tensor_type, 2, shape);
  Bytes type;
  put_bytes(type, 1, tensor_type);
  Bytes v;
  put_string(v, 1, name);
  return put_bytes(v, 2, type);
}

// A model of one node "op" from x to y (both f32 of shape dims), with optional initializers.
inline Bytes one_node_model(const std::string& op, const std::vector<int64_t>& dims, const std::vector<Bytes>& initializers = {},
                            const std::vector<std::string>& extra_inputs = {}) {
  Bytes node;
  put_string(node, 1, "x");
  // Extra inputs follow x in operand order. An initializer feeds the node only if its name is
  // repeated here.
  for (const auto& e : extra_inputs) put_string(node, 1, e);
  put_string(node, 2, "y");
  put_string(node, 3, "/only");
  put_string(node, 4, op);
  Bytes graph;
  put_bytes(graph, 1, node);
  put_string(graph, 2, "g");
  for (const auto& i : initializers) put_bytes(graph, 5, i);
  put_bytes(graph, 11, value_info("x", 1, dims));
  put_bytes(graph, 12, value_info("y", 1, dims));
  Bytes opset;
  put_int(opset, 2, 12);
  Bytes model;
  put_int(model, 1, 7);
  put_bytes(model, 7, graph);
  put_bytes(model, 8, opset);
  return model;
}

}  // namespace tessaron::onnx::testing
