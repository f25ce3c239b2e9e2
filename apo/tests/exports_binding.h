#pragma once
// The four exports as function pointers: bound to the linked code natively, and to the real
// TessaronVoice.dll through LoadLibraryW/GetProcAddress under Wine.

#include <cstdint>

struct TessaronMeter;

struct ExportsBinding {
  TessaronMeter* (*meter_create)(std::uint32_t, std::uint32_t) = nullptr;
  bool (*meter_process)(TessaronMeter*, float*, std::uint32_t, std::uint32_t) = nullptr;
  void (*meter_destroy)(TessaronMeter*) = nullptr;
  bool (*preview)(float*, std::uint32_t, std::uint32_t) = nullptr;
};

// Returns false (with a reason) when the exports cannot be bound.
bool bind_exports(ExportsBinding& out, const char** why);
