#pragma once
// How an endpoint is named on its card, and how the endpoints of one flow are ordered and told
// apart when their names are equal.

#include <string>
#include <string_view>
#include <vector>

#include "tray/devices/core/endpoint.h"

namespace tessaron::devices {

// The names Windows gives an endpoint by its form factor, in the order they are compared.
inline constexpr std::wstring_view kGenericEndpointWords[] = {
    L"Динамики", L"Микрофон", L"Наушники", L"Внешний микрофон",
    L"Speakers", L"Microphone", L"Headphones", L"External Microphone"};

// The name of an endpoint that has no friendly name.
std::wstring_view fallback_name(Flow flow);

// The card names of an endpoint from its two property values (empty when a value is missing
// or not a string): a friendly name made of a generic word and " (adapter)" shows the adapter
// over the word; a name of its own shows that name over the adapter.
Endpoint name_endpoint(std::wstring id, std::wstring friendly_name, std::wstring_view adapter_name, Flow flow);

// <0, 0, >0 comparisons of UTF-16 strings unit by unit (a proper prefix first), the second
// one after mapping each unit to upper case as the platform's ordinal ignore-case comparison
// does for the Latin, Greek and Cyrillic letters a device name carries (checked against
// CompareStringOrdinal under Wine).
int compare_ordinal(std::wstring_view a, std::wstring_view b);
int compare_ordinal_ignore_case(std::wstring_view a, std::wstring_view b);
wchar_t ordinal_upper(wchar_t c);

using IgnoreCaseCompare = int (*)(std::wstring_view, std::wstring_view);

// Orders by displayName ignoring case, then friendlyName, then id (both case-sensitive).
void sort_endpoints(std::vector<Endpoint>& endpoints, IgnoreCaseCompare compare = &compare_ordinal_ignore_case);

// In every run of two or more equal displayNames, the records with a secondaryName swap it
// with their displayName, so that what tells them apart comes first. No new sort.
void disambiguate(std::vector<Endpoint>& endpoints);

// The list of one flow from the records read: records without an id are left out, the rest
// sorted and disambiguated.
EndpointList assemble_list(std::vector<Endpoint> read, std::wstring default_id,
                           IgnoreCaseCompare compare = &compare_ordinal_ignore_case);

}  // namespace tessaron::devices
