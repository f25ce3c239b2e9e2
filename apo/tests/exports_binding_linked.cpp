/*
 * Takes the addresses of the linked functions, so the compiler checks their signatures and binding
 * cannot fail.
 */
#include "apo/src/exports/meter_exports.h"
#include "apo/tests/exports_binding.h"

bool bind_exports(ExportsBinding& out, const char** why) {
  (void)why;
  out.meter_create = &TessaronMeterCreate;
  out.meter_process = &TessaronMeterProcess;
  out.meter_destroy = &TessaronMeterDestroy;
  out.preview = &TessaronPreview;
  return true;
}
