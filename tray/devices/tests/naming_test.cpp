/*
 * Checks how an audio endpoint gets its two title lines from its friendly name and adapter name,
 * and how a list of endpoints is put in order. Single endpoints go through name_endpoint, which
 * splits a trailing adapter in parentheses off the friendly name and picks which half leads. The
 * list tests feed such endpoints to assemble_list, so their expected order depends on that split
 * having been made first. Sorting is expected to follow ordinal rules, and the two comparisons
 * have a table of their own.
 */
#include <gtest/gtest.h>

#include "tray/devices/core/endpoint_naming.h"

namespace tessaron::devices {
namespace {

// One row of the table below. An empty want_secondary means that no second line is expected.
struct NamingCase {
  const wchar_t* friendly;
  const wchar_t* adapter;
  Flow flow;
  const wchar_t* want_friendly;
  const wchar_t* want_display;
  const wchar_t* want_secondary;
};

TEST(EndpointNaming, CardNamesFromTheTwoProperties) {
  const NamingCase cases[] = {
      // A generic word over the adapter: the adapter goes first.
      {L"Микрофон (USB Audio Device)", L"USB Audio Device", Flow::Capture, L"Микрофон (USB Audio Device)",
       L"USB Audio Device", L"Микрофон"},
      {L"Headphones (Realtek(R) Audio)", L"Realtek(R) Audio", Flow::Render, L"Headphones (Realtek(R) Audio)",
       L"Realtek(R) Audio", L"Headphones"},
      // A name of its own stays first.
      {L"Гарнитура (USB Audio Device)", L"USB Audio Device", Flow::Capture, L"Гарнитура (USB Audio Device)",
       L"Гарнитура", L"USB Audio Device"},
      // A generic word in another case is not generic.
      {L"speakers (Realtek Audio)", L"Realtek Audio", Flow::Render, L"speakers (Realtek Audio)", L"speakers",
       L"Realtek Audio"},
      // The name equals the adapter: no second line.
      {L"USB Audio Device", L"USB Audio Device", Flow::Capture, L"USB Audio Device", L"USB Audio Device", L""},
      // Exactly " (adapter)" with nothing before it is not split.
      {L" (USB)", L"USB", Flow::Capture, L" (USB)", L" (USB)", L""},
      // The suffix must be at the end, case-sensitive.
      {L"Динамики (usb audio)", L"USB Audio", Flow::Render, L"Динамики (usb audio)", L"Динамики (usb audio)", L""},
      // No adapter name.
      {L"Speakers (Foo)", L"", Flow::Render, L"Speakers (Foo)", L"Speakers (Foo)", L""},
      // No friendly name: the flow's fallback word.
      {L"", L"USB Audio Device", Flow::Capture, L"Микрофон", L"Микрофон", L""},
      {L"", L"", Flow::Render, L"Устройство вывода", L"Устройство вывода", L""},
  };
  for (const NamingCase& c : cases) {
    const Endpoint e = name_endpoint(L"{id}", c.friendly, c.adapter, c.flow);
    // The input name goes into the message because one loop runs the whole table, and the line
    // number alone would not tell which row failed.
    EXPECT_EQ(e.friendlyName, c.want_friendly) << testing::PrintToString(std::wstring(c.friendly));
    EXPECT_EQ(e.displayName, c.want_display) << testing::PrintToString(std::wstring(c.friendly));
    EXPECT_EQ(e.secondaryName, c.want_secondary) << testing::PrintToString(std::wstring(c.friendly));
    EXPECT_EQ(e.id, L"{id}");
  }
}

// Each pair is checked both ways because case folding can reverse an order: Б (U+0411) is below а
// (U+0430) by code unit, but above А (U+0410) once both are upper case.
TEST(EndpointNaming, OrdinalComparisons) {
  struct Case {
    const wchar_t* a;
    const wchar_t* b;
    int ordinal;
    int ignore_case;
  };
  const Case cases[] = {
      {L"abc", L"abc", 0, 0},     {L"abc", L"ABC", 1, 0},       {L"ab", L"abc", -1, -1},
      {L"Б", L"а", -1, 1},        {L"микрофон", L"МИКРОФОН", 1, 0}, {L"ё", L"Ё", 1, 0},
      {L"Zebra", L"apple", -1, 1}, {L"é", L"É", 1, 0},           {L"_", L"a", -1, 1},  // '_' sorts after 'A' upper-cased
  };
  // Reduces a result to -1, 0 or 1, so the table fixes the direction of a comparison and not its
  // size.
  auto sign = [](int v) { return (v > 0) - (v < 0); };
  for (const Case& c : cases) {
    EXPECT_EQ(sign(compare_ordinal(c.a, c.b)), c.ordinal) << testing::PrintToString(std::wstring(c.a));
    EXPECT_EQ(sign(compare_ordinal_ignore_case(c.a, c.b)), c.ignore_case) << testing::PrintToString(std::wstring(c.a));
  }
}

Endpoint named(const wchar_t* id, const wchar_t* friendly, const wchar_t* adapter, Flow flow = Flow::Render) {
  return name_endpoint(id, friendly, adapter, flow);
}

std::vector<std::wstring> ids(const EndpointList& list) {
  std::vector<std::wstring> out;
  for (const Endpoint& e : list.endpoints) out.push_back(e.id);
  return out;
}

TEST(Enumerate, SortsByDisplayNameIgnoringCaseThenFriendlyNameThenId) {
  std::vector<Endpoint> read = {
      named(L"3", L"beta", L""),
      named(L"2", L"Alpha", L""),
      named(L"1", L"alpha", L""),  // equal ignoring case: "Alpha" < "alpha" by friendlyName
      named(L"", L"dropped", L""),  // no id: left out
      named(L"5", L"Gamma", L""),
      named(L"4", L"Gamma", L""),  // equal names: id decides
  };
  const EndpointList list = assemble_list(read, L"2");
  // Ignoring case, the names run alpha, alpha, beta, Gamma, Gamma. Id 2 precedes id 1 because A
  // (U+0041) is below a (U+0061) in friendlyName, which is looked at before the id; only the two
  // equal Gammas fall through to the id.
  EXPECT_EQ(ids(list), (std::vector<std::wstring>{L"2", L"1", L"3", L"4", L"5"}));
  EXPECT_EQ(list.defaultId, L"2");
  EXPECT_EQ(list.result, kOk);
}

TEST(Enumerate, TwoIdenticalAdaptersShowTheGenericWordFirstAndKeepTheirIdOrder) {
  // While sorting, both microphones are still titled USB Audio Device, which puts them before the
  // Cyrillic webcam name, and their equal friendly names leave the id to put a before b. Only then
  // do the neighbours with equal titles swap their two lines.
  std::vector<Endpoint> read = {named(L"b", L"Микрофон (USB Audio Device)", L"USB Audio Device", Flow::Capture),
                                named(L"a", L"Микрофон (USB Audio Device)", L"USB Audio Device", Flow::Capture),
                                named(L"c", L"Веб-камера", L"", Flow::Capture)};
  const EndpointList list = assemble_list(read, L"");
  ASSERT_EQ(list.endpoints.size(), 3u);
  EXPECT_EQ(list.endpoints[0].id, L"a");
  EXPECT_EQ(list.endpoints[1].id, L"b");
  for (int i : {0, 1}) {
    EXPECT_EQ(list.endpoints[i].displayName, L"Микрофон");
    EXPECT_EQ(list.endpoints[i].secondaryName, L"USB Audio Device");
  }
  // Not sorted again: "Веб-камера" stays behind although "Микрофон" now sorts after it.
  EXPECT_EQ(list.endpoints[2].displayName, L"Веб-камера");
}

TEST(Enumerate, OneAdapterWithTwoFormFactorsShowsEachWordOverTheAdapter) {
  // The friendly names order this run as H, R, S. The middle entry has an empty secondaryName and
  // keeps its title, since a swap would leave its first line blank.
  std::vector<Endpoint> read = {named(L"1", L"Speakers (Realtek Audio)", L"Realtek Audio"),
                                named(L"2", L"Headphones (Realtek Audio)", L"Realtek Audio"),
                                named(L"3", L"Realtek Audio", L"Realtek Audio")};  // equal, but no second line
  const EndpointList list = assemble_list(read, L"");
  ASSERT_EQ(list.endpoints.size(), 3u);
  // Sorted by displayName (all "Realtek Audio"), then friendlyName.
  EXPECT_EQ(list.endpoints[0].displayName, L"Headphones");
  EXPECT_EQ(list.endpoints[0].secondaryName, L"Realtek Audio");
  EXPECT_EQ(list.endpoints[1].displayName, L"Realtek Audio");
  EXPECT_EQ(list.endpoints[1].secondaryName, L"");
  EXPECT_EQ(list.endpoints[2].displayName, L"Speakers");
}

// A run is made of equal displayName values, here the adapters. Both cards share the word
// Speakers, but their adapters differ, so the titles already tell them apart and nothing is
// swapped.
TEST(Enumerate, ARunOfOneIsLeftAlone) {
  std::vector<Endpoint> read = {named(L"1", L"Speakers (Realtek Audio)", L"Realtek Audio"),
                                named(L"2", L"Speakers (USB Audio)", L"USB Audio")};
  const EndpointList list = assemble_list(read, L"");
  EXPECT_EQ(list.endpoints[0].displayName, L"Realtek Audio");
  EXPECT_EQ(list.endpoints[1].displayName, L"USB Audio");
}

}  // namespace
}  // namespace tessaron::devices
