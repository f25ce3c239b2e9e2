// The COM pointer and the handle owner that every area holds its Win32 objects in: each
// reference is released exactly once, each handle closed exactly once, and moves hand the
// object over without touching it.

#include <windows.h>
#include <unknwn.h>

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "tray/shell/win/com_ptr.h"
#include "tray/shell/win/unique_handle.h"

namespace tessaron {
namespace {

// A COM object that answers only IUnknown and counts its references; it is never deleted, so
// that a test can read the count after the last release.
class Counted final : public IUnknown {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (IsEqualIID(iid, __uuidof(IUnknown))) {
      AddRef();
      *out = static_cast<IUnknown*>(this);
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++refs); }
  ULONG STDMETHODCALLTYPE Release() override { return static_cast<ULONG>(--refs); }
  long refs = 1;  // the creator's reference
};

TEST(ComPtr, ReleasesTheReferenceItTookOverOnceWhenItGoes) {
  Counted a;
  {
    ComPtr<IUnknown> p(&a);
    EXPECT_EQ(p.get(), &a);
    EXPECT_TRUE(p);
    EXPECT_EQ(a.refs, 1);
  }
  EXPECT_EQ(a.refs, 0);
}

TEST(ComPtr, ResetAndPutReleaseWhatIsHeldBeforeTakingTheNext) {
  Counted a, b, c;
  ComPtr<IUnknown> p(&a);
  p.reset(&b);
  EXPECT_EQ(a.refs, 0);
  EXPECT_EQ(b.refs, 1);
  EXPECT_EQ(p.get(), &b);

  // put() hands out an empty slot for an out parameter; what fills it is owned.
  IUnknown** slot = p.put();
  EXPECT_EQ(b.refs, 0);
  ASSERT_NE(slot, nullptr);
  EXPECT_EQ(*slot, nullptr);
  EXPECT_FALSE(p);
  *slot = &c;  // as a creating call fills its out parameter, with the creator's reference
  EXPECT_EQ(p.get(), &c);
  p.reset();
  EXPECT_EQ(c.refs, 0);
  EXPECT_FALSE(p);
  p.reset();  // empty: nothing more is released
  EXPECT_EQ(c.refs, 0);
}

TEST(ComPtr, MovesHandTheReferenceOverWithoutCounting) {
  Counted a, b;
  ComPtr<IUnknown> first(&a);
  ComPtr<IUnknown> second(std::move(first));
  EXPECT_FALSE(first);
  EXPECT_EQ(second.get(), &a);
  EXPECT_EQ(a.refs, 1);

  // Assigning over a held reference releases that one.
  ComPtr<IUnknown> third(&b);
  third = std::move(second);
  EXPECT_EQ(b.refs, 0);
  EXPECT_EQ(a.refs, 1);
  EXPECT_FALSE(second);
  third.reset();
  EXPECT_EQ(a.refs, 0);
}

TEST(ComPtr, QueryGivesAReferenceOfItsOwnOrNothing) {
  Counted a;
  ComPtr<IUnknown> p(&a);
  {
    const ComPtr<IUnknown> same = p.query<IUnknown>();
    EXPECT_EQ(same.get(), &a);
    EXPECT_EQ(a.refs, 2);
  }
  EXPECT_EQ(a.refs, 1);
  const ComPtr<IClassFactory> absent = p.query<IClassFactory>();
  EXPECT_FALSE(absent);
  EXPECT_EQ(a.refs, 1);
  EXPECT_FALSE(ComPtr<IUnknown>().query<IUnknown>());
}

// Whether a named event of this process is still open somewhere: a named object lives as long
// as one handle to it does.
bool event_open(const std::wstring& name) {
  const HANDLE h = OpenEventW(SYNCHRONIZE, FALSE, name.c_str());
  if (!h) return false;
  CloseHandle(h);
  return true;
}

std::wstring event_name(const wchar_t* which) {
  return L"Local\\tessaron-kit-test-" + std::to_wstring(GetCurrentProcessId()) + L"-" + which;
}

HANDLE make_event(const std::wstring& name) { return CreateEventW(nullptr, TRUE, FALSE, name.c_str()); }

TEST(UniqueHandle, ClosesTheHandleOnceWhenItGoesOrIsReset) {
  const std::wstring a = event_name(L"a"), b = event_name(L"b");
  {
    const UniqueHandle owner(make_event(a));
    ASSERT_TRUE(owner);
    EXPECT_TRUE(event_open(a));
  }
  EXPECT_FALSE(event_open(a));

  UniqueHandle owner(make_event(a));
  owner.reset(make_event(b));
  EXPECT_FALSE(event_open(a));
  EXPECT_TRUE(event_open(b));
  owner.reset();
  EXPECT_FALSE(event_open(b));
  EXPECT_FALSE(owner);
  EXPECT_EQ(owner.get(), nullptr);
}

TEST(UniqueHandle, MovesHandTheHandleOver) {
  const std::wstring a = event_name(L"move-a"), b = event_name(L"move-b");
  UniqueHandle first(make_event(a));
  UniqueHandle second(std::move(first));
  EXPECT_FALSE(first);
  EXPECT_TRUE(event_open(a));

  UniqueHandle third(make_event(b));
  third = std::move(second);
  EXPECT_FALSE(event_open(b));
  EXPECT_TRUE(event_open(a));
  EXPECT_FALSE(second);
  third.reset();
  EXPECT_FALSE(event_open(a));
}

// CreateFileW and the snapshot functions fail with INVALID_HANDLE_VALUE, the others with null:
// both are an empty owner, which closes nothing.
TEST(UniqueHandle, BothFailureValuesAreEmpty) {
  const UniqueHandle missing(CreateFileW(L"C:\\tessaron-kit-test\\no such file", GENERIC_READ, 0, nullptr,
                                         OPEN_EXISTING, 0, nullptr));
  EXPECT_FALSE(missing);
  EXPECT_EQ(missing.get(), nullptr);
  const UniqueHandle none(nullptr);
  EXPECT_FALSE(none);
  UniqueHandle reset;
  reset.reset(INVALID_HANDLE_VALUE);
  EXPECT_FALSE(reset);
  EXPECT_EQ(reset.get(), nullptr);
}

}  // namespace
}  // namespace tessaron
