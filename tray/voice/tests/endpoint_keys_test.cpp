// The identifiers derived from a capture endpoint id, and the ids that must derive nothing.

#include <gtest/gtest.h>

#include "tray/voice/core/voice_endpoint.h"

namespace tessaron::voice {
namespace {

TEST(EndpointKeys, DerivesEveryIdentifierFromTheGuid) {
  const ParsedEndpoint parsed = parse_voice_endpoint(L"{0.0.1.00000000}.{aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee}");
  ASSERT_TRUE(parsed.ok());
  EXPECT_EQ(parsed.keys.endpoint_guid, L"{AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE}");
  EXPECT_EQ(parsed.keys.class_tail_hex, L"DDDDEEEEEEEEEEEE");
  EXPECT_EQ(parsed.keys.class_id, L"{B53E643F-598A-4C71-DDDD-EEEEEEEEEEEE}");
  EXPECT_EQ(parsed.keys.fx_properties_key,
            L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\MMDevices\\Audio\\Capture\\"
            L"{AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE}\\FxProperties");
  EXPECT_EQ(settings_file_name(parsed.keys), L"DDDDEEEEEEEEEEEE.bin");
  EXPECT_EQ(endpoint_properties_key(parsed.keys),
            L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\MMDevices\\Audio\\Capture\\"
            L"{AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE}\\Properties");
}

TEST(EndpointKeys, MixedCaseIsNormalised) {
  const ParsedEndpoint parsed = parse_voice_endpoint(L"{0.0.1.00000000}.{0a1B2c3D-4e5F-6a7B-8c9D-0e1F2a3B4c5D}");
  ASSERT_TRUE(parsed.ok());
  EXPECT_EQ(parsed.keys.endpoint_guid, L"{0A1B2C3D-4E5F-6A7B-8C9D-0E1F2A3B4C5D}");
  EXPECT_EQ(parsed.keys.class_id, L"{B53E643F-598A-4C71-8C9D-0E1F2A3B4C5D}");
}

TEST(EndpointKeys, RefusesEverythingButACaptureGuid) {
  const wchar_t* refused[] = {
      L"",
      L"{0.0.0.00000000}.{aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee}",   // render endpoint
      L"{0.0.1.00000000}.{aaaaaaaa-bbbb-cccc-0000-000000000000}",   // the generic class's tail
      L"{0.0.1.00000000}{aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee}",    // prefix without its dot
      L"{0.0.1.00000000}.aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee",     // no braces
      L"{0.0.1.00000000}.{aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee}x",  // extra character
      L"{0.0.1.00000000}.{aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeee}",    // one digit short
      L"{0.0.1.00000000}.{aaaaaaaabbbb-cccc-dddd-eeeeeeeeeeee-}",   // hyphen moved
      L"{0.0.1.00000000}.{gaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee}",   // not hex
      L"{0.0.1.00000000}.{aaaaaaaa-bbbb-cccc-dddd-eeee\\..\\eeeee}",  // path text
      L"{0.0.1.00000000}.{ aaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee}",   // blank inside
      L"{0.0.1.00000001}.{aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee}",
  };
  for (const wchar_t* id : refused) {
    const ParsedEndpoint parsed = parse_voice_endpoint(id);
    EXPECT_EQ(parsed.error, kErrorInvalidParameter) << std::wstring(id).size();
  }
}

}  // namespace
}  // namespace tessaron::voice
