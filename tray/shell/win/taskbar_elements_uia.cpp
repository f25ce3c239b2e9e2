/*
 * Reads the elements of a taskbar through UI Automation in one cached query.
 * make_uia_element_source sets the timeouts and lists the properties to fetch, elements() runs the
 * query, and the small readers turn each cached VARIANT into a plain value. A property read below
 * must also be in the cache request, since the elements come back without a live reference. A
 * reader's nullopt means that the property could not be read, as distinct from an empty value.
 */
#include <windows.h>
#include <objbase.h>
#include <oleauto.h>

#include <cmath>
#include <utility>

#include "tray/shell/win/com_ptr.h"
#include "tray/shell/win/taskbar_elements.h"
#include "tray/shell/win/uia_declarations.h"

namespace tessaron::shell {

namespace {

// Owns one VARIANT and clears it on every return path, which frees the string or array inside;
// copying is barred because two owners would free it twice.
struct Variant {
  VARIANT v;
  Variant() { VariantInit(&v); }
  Variant(const Variant&) = delete;
  Variant& operator=(const Variant&) = delete;
  ~Variant() { VariantClear(&v); }
};

constexpr DWORD kConnectionTimeoutMs = 500;
constexpr DWORD kTransactionTimeoutMs = 1000;

std::optional<int> control_type_of(uia::IUIAutomationElement& e) {
  Variant value;
  if (FAILED(e.GetCachedPropertyValue(uia::kControlTypePropertyId, &value.v)) || value.v.vt != VT_I4) return std::nullopt;
  return value.v.lVal;
}

// The cached bounding rectangle is left, top, width, height as doubles; an element without
// one reports no numbers, which is an empty rectangle.
std::optional<Rect> rect_of(uia::IUIAutomationElement& e) {
  Variant value;
  if (FAILED(e.GetCachedPropertyValue(uia::kBoundingRectanglePropertyId, &value.v))) return std::nullopt;
  if (value.v.vt == VT_EMPTY) return Rect{};
  if (value.v.vt != (VT_ARRAY | VT_R8) || !value.v.parray) return std::nullopt;
  LONG lower = 0, upper = -1;
  SafeArrayGetLBound(value.v.parray, 1, &lower);
  SafeArrayGetUBound(value.v.parray, 1, &upper);
  // The starting bounds 0 and -1 count as no elements if the calls leave them unset; bounds 0 and
  // 3 give the 4 numbers needed.
  if (upper - lower + 1 < 4) return Rect{};
  double* numbers = nullptr;
  if (FAILED(SafeArrayAccessData(value.v.parray, reinterpret_cast<void**>(&numbers)))) return std::nullopt;
  // The edges are rounded, not the width: left 10.4 and width 20.4 give 10 and 31, where rounding
  // the width first would give 30.
  const Rect r{static_cast<int>(std::lround(numbers[0])), static_cast<int>(std::lround(numbers[1])),
               static_cast<int>(std::lround(numbers[0] + numbers[2])), static_cast<int>(std::lround(numbers[1] + numbers[3]))};
  // Unlocks the data before value goes out of scope, because a locked array can't be destroyed.
  SafeArrayUnaccessData(value.v.parray);
  return r;
}

std::optional<std::wstring> class_name_of(uia::IUIAutomationElement& e) {
  Variant value;
  if (FAILED(e.GetCachedPropertyValue(uia::kClassNamePropertyId, &value.v))) return std::nullopt;
  if (value.v.vt == VT_EMPTY) return std::wstring();
  if (value.v.vt != VT_BSTR) return std::nullopt;
  // A null BSTR is a valid empty string.
  return value.v.bstrVal ? std::wstring(value.v.bstrVal, SysStringLen(value.v.bstrVal)) : std::wstring();
}

class UiaElementSource final : public TaskbarElementSource {
 public:
  UiaElementSource(ComPtr<uia::IUIAutomation2> automation, ComPtr<uia::IUIAutomationCacheRequest> cache)
      : automation_(std::move(automation)), cache_(std::move(cache)) {}

  std::optional<std::vector<TaskbarElement>> elements(HWND taskbar) override {
    ComPtr<uia::IUIAutomationElement> root;
    ComPtr<uia::IUIAutomationCondition> all;
    ComPtr<uia::IUIAutomationElementArray> found;
    int length = 0;
    if (FAILED(automation_->ElementFromHandle(taskbar, root.put())) || !root ||
        FAILED(automation_->CreateTrueCondition(all.put())) || !all ||
        FAILED(root->FindAllBuildCache(uia::kTreeScopeDescendants, all.get(), cache_.get(), found.put())) || !found ||
        FAILED(found->get_Length(&length))) {
      return std::nullopt;
    }
    std::vector<TaskbarElement> out;
    out.reserve(static_cast<std::size_t>(std::max(length, 0)));
    for (int i = 0; i < length; ++i) {
      ComPtr<uia::IUIAutomationElement> e;
      // One element that can't be fetched discards the whole pass, so the caller never gets a
      // partial list; a property that can't be read only leaves its own field empty.
      if (FAILED(found->GetElement(i, e.put())) || !e) return std::nullopt;
      out.push_back({control_type_of(*e.get()), rect_of(*e.get()), class_name_of(*e.get())});
    }
    return out;
  }

 private:
  // Released in reverse: the cache request before the automation object that made it.
  ComPtr<uia::IUIAutomation2> automation_;
  ComPtr<uia::IUIAutomationCacheRequest> cache_;
};

}  // namespace

std::unique_ptr<TaskbarElementSource> make_uia_element_source() {
  ComPtr<uia::IUIAutomation2> automation;
  if (FAILED(CoCreateInstance(uia::kClsidCUIAutomation8, nullptr, CLSCTX_INPROC_SERVER, uia::kIidIUIAutomation2,
                              automation.put_void())) ||
      !automation) {
    return nullptr;
  }
  ComPtr<uia::IUIAutomationCacheRequest> cache;
  // The chain stops at the first failure, so cache is used only after it was created, and a source
  // is never returned half configured.
  const bool ready = SUCCEEDED(automation->put_ConnectionTimeout(kConnectionTimeoutMs)) &&
                     SUCCEEDED(automation->put_TransactionTimeout(kTransactionTimeoutMs)) &&
                     SUCCEEDED(automation->CreateCacheRequest(cache.put())) && cache &&
                     SUCCEEDED(cache->AddProperty(uia::kClassNamePropertyId)) &&
                     SUCCEEDED(cache->AddProperty(uia::kControlTypePropertyId)) &&
                     SUCCEEDED(cache->AddProperty(uia::kBoundingRectanglePropertyId)) &&
                     SUCCEEDED(cache->put_AutomationElementMode(uia::kAutomationElementModeNone));
  if (!ready) return nullptr;
  return std::make_unique<UiaElementSource>(std::move(automation), std::move(cache));
}

}  // namespace tessaron::shell
