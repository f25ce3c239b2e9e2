/*
 * Declares enough of UI Automation's COM interfaces to read the elements inside a window in one
 * go. The path runs from IUIAutomation, which turns a window handle into an element and makes a
 * cache request and a condition, through FindAllBuildCache on that element, to an array whose
 * elements give up their cached properties. Calls go by position in the method table, so the order
 * of the declarations is the contract with the system.
 */
#pragma once
// The few UI Automation client interfaces the click-through worker calls. MinGW's headers do
// not declare them, so they are declared here from the documented interfaces: every method
// keeps its place in the table, and only the ones called carry their parameters.

#include <windows.h>
#include <oaidl.h>
#include <unknwn.h>

namespace tessaron::shell::uia {

// {E22AD333-B25F-460C-83D0-0581107395C9} CUIAutomation8, {FF48DBA4-60EF-4201-AA87-54103EEF594E} CUIAutomation.
inline constexpr CLSID kClsidCUIAutomation8 = {0xe22ad333, 0xb25f, 0x460c, {0x83, 0xd0, 0x05, 0x81, 0x10, 0x73, 0x95, 0xc9}};
// CUIAutomation8 came with Windows 8 and offers IUIAutomation2; this older class offers the base
// interface, without the timeout setters.
inline constexpr CLSID kClsidCUIAutomation = {0xff48dba4, 0x60ef, 0x4201, {0xaa, 0x87, 0x54, 0x10, 0x3e, 0xef, 0x59, 0x4e}};
// {34723AFF-0C9D-49D0-9896-7AB52DF8CD8A} IUIAutomation2, {30CBE57D-D9D0-452A-AB13-7AC5AC4825EE} IUIAutomation.
inline constexpr IID kIidIUIAutomation2 = {0x34723aff, 0x0c9d, 0x49d0, {0x98, 0x96, 0x7a, 0xb5, 0x2d, 0xf8, 0xcd, 0x8a}};
inline constexpr IID kIidIUIAutomation = {0x30cbe57d, 0xd9d0, 0x452a, {0xab, 0x13, 0x7a, 0xc5, 0xac, 0x48, 0x25, 0xee}};

using PropertyId = int;
// The value is an array of four doubles: left, top, width and height, not right and bottom. A left
// of 100 and a width of 40 put the right edge at 140.
inline constexpr PropertyId kBoundingRectanglePropertyId = 30001;
inline constexpr PropertyId kControlTypePropertyId = 30003;
// The value is a BSTR, so the VARIANT that receives it must be cleared after use.
inline constexpr PropertyId kClassNamePropertyId = 30012;
// Covers the whole subtree below the element but not the element itself.
inline constexpr int kTreeScopeDescendants = 4;
// Elements found in this mode carry their cached properties and no link to the live control, so
// current values cannot be read from them.
inline constexpr int kAutomationElementModeNone = 0;

// Fills one table entry with a method that takes no parameters. Such a slot must not be called:
// the real method may expect arguments. To use one, replace it in place with its full signature.
#define TESSARON_UIA_SLOT(name) virtual HRESULT STDMETHODCALLTYPE name() = 0

// Has no methods of its own here; a condition is only obtained from IUIAutomation and passed back
// to a search.
struct IUIAutomationCondition : IUnknown {};

struct IUIAutomationCacheRequest : IUnknown {
  // A property has to be added before the search, or GetCachedPropertyValue fails for it on the
  // elements found.
  virtual HRESULT STDMETHODCALLTYPE AddProperty(PropertyId property) = 0;
  TESSARON_UIA_SLOT(AddPattern);
  TESSARON_UIA_SLOT(Clone);
  TESSARON_UIA_SLOT(get_TreeScope);
  TESSARON_UIA_SLOT(put_TreeScope);
  TESSARON_UIA_SLOT(get_TreeFilter);
  TESSARON_UIA_SLOT(put_TreeFilter);
  TESSARON_UIA_SLOT(get_AutomationElementMode);
  virtual HRESULT STDMETHODCALLTYPE put_AutomationElementMode(int mode) = 0;
};

// Declared ahead because FindAllBuildCache names it before its definition.
struct IUIAutomationElementArray;

// IUnknown takes table entries 0 to 2, so SetFocus is entry 3 and FindAllBuildCache entry 8.
// Leaving out one slot above it would make the call land on a different method. The list can end
// after the last method called, because nothing derives from this interface here.
struct IUIAutomationElement : IUnknown {
  TESSARON_UIA_SLOT(SetFocus);
  TESSARON_UIA_SLOT(GetRuntimeId);
  TESSARON_UIA_SLOT(FindFirst);
  TESSARON_UIA_SLOT(FindAll);
  TESSARON_UIA_SLOT(FindFirstBuildCache);
  // On success the caller owns the returned array and must release it.
  virtual HRESULT STDMETHODCALLTYPE FindAllBuildCache(int scope, IUIAutomationCondition* condition,
                                                      IUIAutomationCacheRequest* cache,
                                                      IUIAutomationElementArray** found) = 0;
  TESSARON_UIA_SLOT(BuildUpdatedCache);
  TESSARON_UIA_SLOT(GetCurrentPropertyValue);
  TESSARON_UIA_SLOT(GetCurrentPropertyValueEx);
  // Reads from the data fetched by the search, without another call into the other process.
  virtual HRESULT STDMETHODCALLTYPE GetCachedPropertyValue(PropertyId property, VARIANT* value) = 0;
};

struct IUIAutomationElementArray : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Length(int* length) = 0;
  // Valid indexes run from 0 to the length minus 1, and each element returned must be released by
  // the caller.
  virtual HRESULT STDMETHODCALLTYPE GetElement(int index, IUIAutomationElement** element) = 0;
};

// Unlike the element interface, this one has to be listed to its end, because IUIAutomation2
// continues the same table. Its 55 methods take entries 3 to 57.
struct IUIAutomation : IUnknown {
  TESSARON_UIA_SLOT(CompareElements);
  TESSARON_UIA_SLOT(CompareRuntimeIds);
  TESSARON_UIA_SLOT(GetRootElement);
  virtual HRESULT STDMETHODCALLTYPE ElementFromHandle(HWND window, IUIAutomationElement** element) = 0;
  TESSARON_UIA_SLOT(ElementFromPoint);
  TESSARON_UIA_SLOT(GetFocusedElement);
  TESSARON_UIA_SLOT(GetRootElementBuildCache);
  TESSARON_UIA_SLOT(ElementFromHandleBuildCache);
  TESSARON_UIA_SLOT(ElementFromPointBuildCache);
  TESSARON_UIA_SLOT(GetFocusedElementBuildCache);
  TESSARON_UIA_SLOT(CreateTreeWalker);
  TESSARON_UIA_SLOT(get_ControlViewWalker);
  TESSARON_UIA_SLOT(get_ContentViewWalker);
  TESSARON_UIA_SLOT(get_RawViewWalker);
  TESSARON_UIA_SLOT(get_RawViewCondition);
  TESSARON_UIA_SLOT(get_ControlViewCondition);
  TESSARON_UIA_SLOT(get_ContentViewCondition);
  virtual HRESULT STDMETHODCALLTYPE CreateCacheRequest(IUIAutomationCacheRequest** request) = 0;
  // This condition matches any element, so choosing among the results is left to the caller.
  virtual HRESULT STDMETHODCALLTYPE CreateTrueCondition(IUIAutomationCondition** condition) = 0;
  TESSARON_UIA_SLOT(CreateFalseCondition);
  TESSARON_UIA_SLOT(CreatePropertyCondition);
  TESSARON_UIA_SLOT(CreatePropertyConditionEx);
  TESSARON_UIA_SLOT(CreateAndCondition);
  TESSARON_UIA_SLOT(CreateAndConditionFromArray);
  TESSARON_UIA_SLOT(CreateAndConditionFromNativeArray);
  TESSARON_UIA_SLOT(CreateOrCondition);
  TESSARON_UIA_SLOT(CreateOrConditionFromArray);
  TESSARON_UIA_SLOT(CreateOrConditionFromNativeArray);
  TESSARON_UIA_SLOT(CreateNotCondition);
  TESSARON_UIA_SLOT(AddAutomationEventHandler);
  TESSARON_UIA_SLOT(RemoveAutomationEventHandler);
  TESSARON_UIA_SLOT(AddPropertyChangedEventHandlerNativeArray);
  TESSARON_UIA_SLOT(AddPropertyChangedEventHandler);
  TESSARON_UIA_SLOT(RemovePropertyChangedEventHandler);
  TESSARON_UIA_SLOT(AddStructureChangedEventHandler);
  TESSARON_UIA_SLOT(RemoveStructureChangedEventHandler);
  TESSARON_UIA_SLOT(AddFocusChangedEventHandler);
  TESSARON_UIA_SLOT(RemoveFocusChangedEventHandler);
  TESSARON_UIA_SLOT(RemoveAllEventHandlers);
  TESSARON_UIA_SLOT(IntNativeArrayToSafeArray);
  TESSARON_UIA_SLOT(IntSafeArrayToNativeArray);
  TESSARON_UIA_SLOT(RectToVariant);
  TESSARON_UIA_SLOT(VariantToRect);
  TESSARON_UIA_SLOT(SafeArrayToRectNativeArray);
  TESSARON_UIA_SLOT(CreateProxyFactoryEntry);
  TESSARON_UIA_SLOT(get_ProxyFactoryMapping);
  TESSARON_UIA_SLOT(GetPropertyProgrammaticName);
  TESSARON_UIA_SLOT(GetPatternProgrammaticName);
  TESSARON_UIA_SLOT(PollForPotentialSupportedPatterns);
  TESSARON_UIA_SLOT(PollForPotentialSupportedProperties);
  TESSARON_UIA_SLOT(CheckNotSupported);
  TESSARON_UIA_SLOT(get_ReservedNotSupportedValue);
  TESSARON_UIA_SLOT(get_ReservedMixedAttributeValue);
  TESSARON_UIA_SLOT(ElementFromIAccessible);
  TESSARON_UIA_SLOT(ElementFromIAccessibleBuildCache);
};

// Its first method is entry 58, right after the base interface, which puts the two timeout setters
// at entries 61 and 63.
struct IUIAutomation2 : IUIAutomation {
  TESSARON_UIA_SLOT(get_AutoSetFocus);
  TESSARON_UIA_SLOT(put_AutoSetFocus);
  TESSARON_UIA_SLOT(get_ConnectionTimeout);
  // Limits the wait for a provider to answer a request for an element, so that a hung process
  // cannot hold the caller for long; 1000 is one second.
  virtual HRESULT STDMETHODCALLTYPE put_ConnectionTimeout(DWORD milliseconds) = 0;
  TESSARON_UIA_SLOT(get_TransactionTimeout);
  // Limits the wait for information about an element already obtained, separately from the
  // connection timeout.
  virtual HRESULT STDMETHODCALLTYPE put_TransactionTimeout(DWORD milliseconds) = 0;
};

#undef TESSARON_UIA_SLOT

}  // namespace tessaron::shell::uia
