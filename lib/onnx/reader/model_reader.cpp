/*
 * Decodes the protobuf bytes of an ONNX model into plain descriptions by walking nested messages,
 * each through a cursor limited to its own bytes. read_model hands the graph to decode_graph,
 * which passes nodes, initializers and value infos to their own decoders; read_tensor enters at
 * the tensor level alone. Fields may arrive in any order, so checks that combine several fields
 * wait until a message has been read to its end. Text and elements are copied out, so the result
 * does not point back into the input.
 */
#include "lib/onnx/reader/model_reader.h"

#include <cstring>
#include <limits>

#include "lib/onnx/reader/wire.h"

namespace tessaron::onnx {
namespace {

using wire::Cursor;
using wire::WireType;
using Bytes = std::span<const uint8_t>;

constexpr int32_t kFloatCode = 1;
constexpr int32_t kInt64Code = 7;
constexpr int32_t kDoubleCode = 11;
constexpr int64_t kMaxElements = Tensor::kMaxElements;

Status fail(const std::string& what) { return Status::error("malformed model: " + what); }

// The explicit length keeps zero bytes inside the text, and an empty field gives an empty string.
// The encoding is not checked.
std::string as_string(Bytes b) { return std::string(reinterpret_cast<const char*>(b.data()), b.size()); }

// Reads a repeated scalar field that may be written packed (one length-delimited run) or as
// separate entries; `one` reads a single element from a cursor.
template <class Fn>
bool read_repeated(Cursor& c, WireType type, WireType element_type, Fn one) {
  if (type == WireType::Bytes) {
    Bytes run;
    if (!c.read_bytes(run)) return false;
    Cursor inner(run);
    while (!inner.at_end()) {
      if (!one(inner)) return false;
    }
    return true;
  }
  // Testing for the packed form first is unambiguous because the callers pass only varint and
  // fixed-width element types, never Bytes.
  if (type != element_type) return false;
  return one(c);
}

bool read_varint_into(Cursor& c, std::vector<int64_t>& out) {
  uint64_t v = 0;
  if (!c.read_varint(v)) return false;
  // Negative numbers are written as their 64-bit two's complement pattern, so the cast restores
  // them: a varint with all 64 bits set becomes -1.
  out.push_back(static_cast<int64_t>(v));
  return true;
}

bool read_float_into(Cursor& c, std::vector<float>& out) {
  uint32_t bits = 0;
  if (!c.read_fixed32(bits)) return false;
  float f = 0.0f;
  // Copying the bits reinterprets them as a float without breaking the aliasing rules; a cast
  // would convert the integer's value instead.
  std::memcpy(&f, &bits, 4);
  out.push_back(f);
  return true;
}

bool read_string(Cursor& c, WireType type, std::string& out) {
  Bytes b;
  // The wire type is tested first, so on a mismatch nothing is read and `out` keeps its old
  // content.
  if (type != WireType::Bytes || !c.read_bytes(b)) return false;
  out = as_string(b);
  return true;
}

bool read_int(Cursor& c, WireType type, int64_t& out) {
  uint64_t v = 0;
  if (type != WireType::Varint || !c.read_varint(v)) return false;
  out = static_cast<int64_t>(v);
  return true;
}

// Yields a view into the enclosing bytes, not a copy. Callers open a new cursor on it, which
// confines the nested decoder to that message.
bool read_message(Cursor& c, WireType type, Bytes& out) {
  return type == WireType::Bytes && c.read_bytes(out);
}

// Collects shape, element type and data in one pass, then builds the tensor once all of them are
// known. Data can sit in raw bytes or in the typed list for its element type; raw bytes win when
// both are present. The element count must match the shape exactly in either case. `narrow_double`
// lets double tensors through as floats; without it they are refused like other unsupported types.
Status decode_tensor(Bytes bytes, NamedTensor& out, bool narrow_double = false) {
  Cursor c(bytes);
  std::vector<int64_t> dims;
  int64_t data_type = 0;
  std::vector<float> float_data;
  std::vector<int64_t> int64_data;
  std::vector<float> double_data;
  Bytes raw;
  // Kept apart from `raw` because an empty raw field is valid for a tensor with no elements and
  // must still count as present.
  bool has_raw = false;
  int64_t location = 0;
  while (!c.at_end()) {
    uint32_t field = 0;
    WireType type{};
    if (!c.next_field(field, type)) return fail("bad field key in tensor");
    bool ok = true;
    switch (field) {
      case 1: ok = read_repeated(c, type, WireType::Varint, [&](Cursor& k) { return read_varint_into(k, dims); }); break;
      case 2: ok = read_int(c, type, data_type); break;
      case 4: ok = read_repeated(c, type, WireType::Fixed32, [&](Cursor& k) { return read_float_into(k, float_data); }); break;
      case 7: ok = read_repeated(c, type, WireType::Varint, [&](Cursor& k) { return read_varint_into(k, int64_data); }); break;
      case 8: ok = read_string(c, type, out.name); break;
      case 9: ok = read_message(c, type, raw); has_raw = true; break;
      case 14: ok = read_int(c, type, location); break;
      // Refused instead of skipped, since the data here would be only a part of the tensor.
      case 3: return fail("segmented tensors are not supported");
      case 13: return fail("tensor '" + out.name + "' keeps its data in an external file");
      case 10:
        ok = read_repeated(c, type, WireType::Fixed64, [&](Cursor& k) {
          uint64_t bits = 0;
          if (!k.read_fixed64(bits)) return false;
          double d = 0.0;
          std::memcpy(&d, &bits, 8);
          // Narrowed while reading, so no second list of doubles is needed. Whether doubles are
          // acceptable at all is decided after the loop, when the element type is known.
          double_data.push_back(static_cast<float>(d));
          return true;
        });
        break;
      case 5: case 6: case 11: ok = c.skip(type); break;  // int32, string, uint64: refused below
      default: ok = c.skip(type); break;
    }
    if (!ok) return fail("truncated or invalid field " + std::to_string(field) + " in tensor '" + out.name + "'");
  }
  // Checked after the loop as well, because a tensor can declare external storage without listing
  // where it is.
  if (location != 0) return fail("tensor '" + out.name + "' keeps its data in an external file");
  // Starting from 1 makes a tensor without dimensions a scalar with one element.
  int64_t count = 1;
  for (int64_t d : dims) {
    if (d < 0) return fail("tensor '" + out.name + "' has a negative dimension");
    // Dividing the limit tests the product before it is formed, so the multiplication cannot
    // overflow. With a limit of 100 and dimensions 20 and 6, 20 exceeds 100 / 6 = 16 and the
    // tensor is refused, as 120 would be too many. A zero dimension skips the division and makes
    // the count 0.
    if (d != 0 && count > kMaxElements / d) return fail("tensor '" + out.name + "' is too large");
    count *= d;
  }
  const auto n = static_cast<size_t>(count);
  if (data_type == kFloatCode) {
    if (has_raw) {
      // The match is exact, so surplus bytes are refused too: a 2 by 3 float tensor needs 24
      // bytes. Checking before the allocation also means that a large declared shape without data
      // behind it reserves no memory.
      if (raw.size() != n * 4) return fail("tensor '" + out.name + "': raw data size does not match its shape");
      std::vector<float> values(n);
      // An empty vector may return a null pointer, which memcpy does not allow even for zero
      // bytes.
      if (n) std::memcpy(values.data(), raw.data(), n * 4);
      out.value = Tensor::from_floats(dims, std::move(values));
    } else {
      // A tensor with neither raw nor typed data passes only when its shape has no elements.
      if (float_data.size() != n) return fail("tensor '" + out.name + "': element count does not match its shape");
      out.value = Tensor::from_floats(dims, std::move(float_data));
    }
    return {};
  }
  if (data_type == kInt64Code) {
    if (has_raw) {
      if (raw.size() != n * 8) return fail("tensor '" + out.name + "': raw data size does not match its shape");
      std::vector<int64_t> values(n);
      if (n) std::memcpy(values.data(), raw.data(), n * 8);
      out.value = Tensor::from_ints(dims, std::move(values));
    } else {
      if (int64_data.size() != n) return fail("tensor '" + out.name + "': element count does not match its shape");
      out.value = Tensor::from_ints(dims, std::move(int64_data));
    }
    return {};
  }
  if (data_type == kDoubleCode && narrow_double) {
    if (has_raw) {
      if (raw.size() != n * 8) return fail("tensor '" + out.name + "': raw data size does not match its shape");
      std::vector<float> values(n);
      for (size_t i = 0; i < n; ++i) {
        double d = 0.0;
        // Each element is copied out on its own because the raw bytes need not be aligned for a
        // double.
        std::memcpy(&d, raw.data() + i * 8, 8);
        values[i] = static_cast<float>(d);
      }
      out.value = Tensor::from_floats(dims, std::move(values));
    } else {
      if (double_data.size() != n) return fail("tensor '" + out.name + "': element count does not match its shape");
      out.value = Tensor::from_floats(dims, std::move(double_data));
    }
    return {};
  }
  return Status::error("tensor '" + out.name + "' has element type " + std::to_string(data_type) +
                       ", only float (1) and int64 (7) are supported");
}

// Stores the payload in the member for its kind and works out the type at the end. `seen`
// remembers the kind of the last payload field, for models that leave out the explicit type.
Status decode_attribute(Bytes bytes, AttributeDesc& out) {
  Cursor c(bytes);
  int64_t declared = 0;
  AttributeType seen = AttributeType::Undefined;
  while (!c.at_end()) {
    uint32_t field = 0;
    WireType type{};
    if (!c.next_field(field, type)) return fail("bad field key in attribute");
    bool ok = true;
    switch (field) {
      case 1: ok = read_string(c, type, out.name); break;
      case 2: {
        uint32_t bits = 0;
        ok = type == WireType::Fixed32 && c.read_fixed32(bits);
        // `bits` is still 0 when the read failed, so this copies a defined value before the error
        // is reported below.
        std::memcpy(&out.f, &bits, 4);
        seen = AttributeType::Float;
        break;
      }
      case 3: ok = read_int(c, type, out.i); seen = AttributeType::Int; break;
      case 4: ok = read_string(c, type, out.s); seen = AttributeType::String; break;
      case 5: {
        Bytes t;
        ok = read_message(c, type, t);
        if (ok) {
          // Only the value is kept; the tensor's own name is dropped. Doubles are refused here,
          // since narrowing is not requested.
          NamedTensor nt;
          Status s = decode_tensor(t, nt);
          if (!s) return Status::error("attribute '" + out.name + "': " + s.message());
          out.t = std::move(nt.value);
        }
        seen = AttributeType::Tensor;
        break;
      }
      // Subgraphs are stepped over and only their kind is recorded. This also keeps the nesting of
      // decoder calls fixed, however deeply a model nests its graphs.
      case 6: ok = c.skip(type); seen = AttributeType::Graph; break;
      case 7: ok = read_repeated(c, type, WireType::Fixed32, [&](Cursor& k) { return read_float_into(k, out.floats); }); seen = AttributeType::Floats; break;
      case 8: ok = read_repeated(c, type, WireType::Varint, [&](Cursor& k) { return read_varint_into(k, out.ints); }); seen = AttributeType::Ints; break;
      case 9: {
        std::string s;
        ok = read_string(c, type, s);
        out.strings.push_back(std::move(s));
        seen = AttributeType::Strings;
        break;
      }
      case 10: ok = c.skip(type); seen = AttributeType::Tensors; break;
      case 11: ok = c.skip(type); seen = AttributeType::Graphs; break;
      case 20: ok = read_int(c, type, declared); break;
      default: ok = c.skip(type); break;
    }
    if (!ok) return fail("truncated or invalid field " + std::to_string(field) + " in attribute '" + out.name + "'");
  }
  // The range test comes before the cast to the 32-bit enum, so a large number cannot wrap into a
  // valid kind. Codes 11 to 14 pass although the enum has no names for them.
  if (declared < 0 || declared > 14) return fail("attribute '" + out.name + "' has an unknown type");
  // An explicit type wins over the payload. With 7 declared and no payload, the attribute is an
  // empty integer list, which `seen` alone could not tell.
  out.type = declared != 0 ? static_cast<AttributeType>(declared) : seen;
  return {};
}

Status decode_node(Bytes bytes, NodeDesc& out) {
  Cursor c(bytes);
  while (!c.at_end()) {
    uint32_t field = 0;
    WireType type{};
    if (!c.next_field(field, type)) return fail("bad field key in node");
    bool ok = true;
    std::string text;
    switch (field) {
      // Empty names are stored as well, because an operator tells its inputs apart by position:
      // "x", "", "y" must keep "y" as the third.
      case 1: ok = read_string(c, type, text); out.inputs.push_back(std::move(text)); break;
      case 2: ok = read_string(c, type, text); out.outputs.push_back(std::move(text)); break;
      case 3: ok = read_string(c, type, out.name); break;
      case 4: ok = read_string(c, type, out.op_type); break;
      case 7: ok = read_string(c, type, out.domain); break;
      case 5: {
        Bytes a;
        ok = read_message(c, type, a);
        if (ok) {
          AttributeDesc attr;
          Status s = decode_attribute(a, attr);
          if (!s) return Status::error("node '" + out.name + "': " + s.message());
          out.attributes.push_back(std::move(attr));
        }
        break;
      }
      default: ok = c.skip(type); break;
    }
    if (!ok) return fail("truncated or invalid field " + std::to_string(field) + " in node '" + out.name + "'");
  }
  // Tested only after the whole message, as the operator type may come after any other field.
  if (out.op_type.empty()) return fail("a node has no operator type");
  return {};
}

// Appends one entry per dimension, in order. A dimension with neither size nor name still gets an
// entry, with value -1 and an empty name, so the rank stays right.
Status decode_shape(Bytes bytes, ValueDesc& out) {
  Cursor c(bytes);
  while (!c.at_end()) {
    uint32_t field = 0;
    WireType type{};
    if (!c.next_field(field, type)) return fail("bad field key in shape");
    if (field != 1) {
      if (!c.skip(type)) return fail("truncated shape");
      continue;
    }
    Bytes dim_bytes;
    if (!read_message(c, type, dim_bytes)) return fail("truncated dimension");
    Cursor d(dim_bytes);
    DimDesc dim;
    while (!d.at_end()) {
      uint32_t f = 0;
      WireType t{};
      if (!d.next_field(f, t)) return fail("bad field key in dimension");
      bool ok = true;
      if (f == 1) ok = read_int(d, t, dim.value);
      else if (f == 2) ok = read_string(d, t, dim.param);
      else ok = d.skip(t);
      if (!ok) return fail("truncated dimension");
    }
    out.dims.push_back(std::move(dim));
  }
  // Set even when no dimension was read, which separates a scalar of rank 0 from a value whose
  // shape was not declared.
  out.has_shape = true;
  return {};
}

// Unwraps three levels: the value info holds a type, the type holds a tensor type, and that holds
// the element code and the shape. Unsupported element types are recorded, not refused.
Status decode_value_info(Bytes bytes, ValueDesc& out) {
  Cursor c(bytes);
  while (!c.at_end()) {
    uint32_t field = 0;
    WireType type{};
    if (!c.next_field(field, type)) return fail("bad field key in value info");
    bool ok = true;
    if (field == 1) {
      ok = read_string(c, type, out.name);
    } else if (field == 2) {
      Bytes type_bytes;
      ok = read_message(c, type, type_bytes);
      Cursor t(type_bytes);
      // If reading the type failed, `type_bytes` is empty and `ok` keeps the loop from running;
      // the error is reported after the branch.
      while (ok && !t.at_end()) {
        uint32_t f = 0;
        WireType wt{};
        if (!t.next_field(f, wt)) return fail("bad field key in type of '" + out.name + "'");
        // Kinds of type other than a plain tensor are stepped over, which leaves the element type
        // Undefined and the shape unset.
        if (f != 1) {
          if (!t.skip(wt)) return fail("truncated type of '" + out.name + "'");
          continue;
        }
        Bytes tensor_type;
        if (!read_message(t, wt, tensor_type)) return fail("truncated type of '" + out.name + "'");
        Cursor tt(tensor_type);
        while (!tt.at_end()) {
          uint32_t g = 0;
          WireType gt{};
          if (!tt.next_field(g, gt)) return fail("bad field key in type of '" + out.name + "'");
          if (g == 1) {
            int64_t code = 0;
            if (!read_int(tt, gt, code)) return fail("truncated type of '" + out.name + "'");
            out.raw_type = static_cast<int32_t>(code);
            out.type = code == kFloatCode ? DataType::Float : code == kInt64Code ? DataType::Int64 : DataType::Undefined;
          } else if (g == 2) {
            Bytes shape;
            if (!read_message(tt, gt, shape)) return fail("truncated shape of '" + out.name + "'");
            TESSARON_ONNX_TRY(decode_shape(shape, out));
          } else if (!tt.skip(gt)) {
            return fail("truncated type of '" + out.name + "'");
          }
        }
      }
    } else {
      ok = c.skip(type);
    }
    if (!ok) return fail("truncated or invalid value info '" + out.name + "'");
  }
  return {};
}

// Nodes, initializers and values keep the order in which they were written. Names are not compared
// here, so duplicates and dangling references pass through to later stages.
Status decode_graph(Bytes bytes, GraphDesc& out) {
  Cursor c(bytes);
  while (!c.at_end()) {
    uint32_t field = 0;
    WireType type{};
    if (!c.next_field(field, type)) return fail("bad field key in graph");
    Bytes sub;
    bool ok = true;
    switch (field) {
      case 1:
        ok = read_message(c, type, sub);
        if (ok) {
          NodeDesc node;
          TESSARON_ONNX_TRY(decode_node(sub, node));
          out.nodes.push_back(std::move(node));
        }
        break;
      case 2: ok = read_string(c, type, out.name); break;
      case 5:
        ok = read_message(c, type, sub);
        if (ok) {
          NamedTensor t;
          TESSARON_ONNX_TRY(decode_tensor(sub, t));
          out.initializers.push_back({std::move(t.name), std::move(t.value)});
        }
        break;
      // The three lists share one message format and differ only in where the result goes.
      case 11: case 12: case 13:
        ok = read_message(c, type, sub);
        if (ok) {
          ValueDesc v;
          TESSARON_ONNX_TRY(decode_value_info(sub, v));
          (field == 11 ? out.inputs : field == 12 ? out.outputs : out.value_infos).push_back(std::move(v));
        }
        break;
      // Refused outright, because skipping it would drop a value that nodes may read.
      case 15: return Status::error("sparse initializers are not supported");
      default: ok = c.skip(type); break;
    }
    if (!ok) return fail("truncated or invalid field " + std::to_string(field) + " in graph");
  }
  return {};
}

}  // namespace

// Unknown fields are skipped, but a model needs exactly one graph. Finding a second one is an
// error, where protobuf's usual rule would merge the two.
Result<ModelDesc> read_model(std::span<const uint8_t> bytes) {
  ModelDesc model;
  Cursor c(bytes);
  bool has_graph = false;
  while (!c.at_end()) {
    uint32_t field = 0;
    WireType type{};
    if (!c.next_field(field, type)) return fail("bad field key in model");
    Bytes sub;
    bool ok = true;
    switch (field) {
      case 1: ok = read_int(c, type, model.ir_version); break;
      case 7:
        ok = read_message(c, type, sub);
        if (ok) {
          if (has_graph) return fail("more than one graph");
          TESSARON_ONNX_TRY(decode_graph(sub, model.graph));
          has_graph = true;
        }
        break;
      case 8:
        ok = read_message(c, type, sub);
        if (ok) {
          OpsetDesc opset;
          Cursor o(sub);
          // A failed read ends this loop through `ok`, and the check after the switch turns it
          // into an error, so the half-read entry pushed below is not returned.
          while (ok && !o.at_end()) {
            uint32_t f = 0;
            WireType t{};
            if (!o.next_field(f, t)) return fail("bad field key in operator set");
            if (f == 1) ok = read_string(o, t, opset.domain);
            else if (f == 2) ok = read_int(o, t, opset.version);
            else ok = o.skip(t);
          }
          model.opsets.push_back(std::move(opset));
        }
        break;
      default: ok = c.skip(type); break;
    }
    if (!ok) return fail("truncated or invalid field " + std::to_string(field) + " in model");
  }
  if (!has_graph) return fail("no graph");
  return model;
}

// Decodes bytes that hold a single tensor message, with no model around it. This is the one path
// that can ask for doubles to be narrowed.
Result<NamedTensor> read_tensor(std::span<const uint8_t> bytes, bool narrow_double) {
  NamedTensor t;
  Status s = decode_tensor(bytes, t, narrow_double);
  if (!s) return s;
  return t;
}

// Searches in order, so the first of several attributes with the same name wins, and returns null
// when there is none. The pointer refers into `attributes` and is valid only while that vector
// stays unchanged.
const AttributeDesc* NodeDesc::attribute(const std::string& attr_name) const {
  for (const auto& a : attributes) {
    if (a.name == attr_name) return &a;
  }
  return nullptr;
}

int64_t ModelDesc::default_opset() const {
  for (const auto& o : opsets) {
    // The default operator set can be written with an empty domain or as "ai.onnx". The first
    // match decides if both appear.
    if (o.domain.empty() || o.domain == "ai.onnx") return o.version;
  }
  return 0;
}

}  // namespace tessaron::onnx
