/*
 * Checks the device logic that needs no audio hardware: the search for a microphone boost, the
 * gain and volume arithmetic, and the change of default device. The two rules that talk to the
 * system run against in-memory fakes. FakeWalk replays a list of topology parts, and its position
 * tells how far the search went; FakeRoles keeps a default per role and logs the calls, so a test
 * can check their order as well as the final state. The arithmetic is called directly with plain
 * values.
 */
#include <gtest/gtest.h>

#include <vector>

#include "tray/devices/core/boost_walk.h"
#include "tray/devices/core/default_roles.h"
#include "tray/devices/core/endpoint_state.h"

namespace tessaron::devices {
namespace {

// A topology as a chain of parts; next() walks it and counts the steps.
class FakeWalk final : public TopologyWalk {
 public:
  explicit FakeWalk(std::vector<TopologyStep> parts) : parts_(std::move(parts)) {}
  TopologyStep next() override {
    // Past the last part the walk keeps returning a default step and does not advance, so
    // position() counts only the parts really handed out.
    if (position_ >= parts_.size()) return {};
    return parts_[position_++];
  }
  std::size_t position() const { return position_; }

 private:
  std::vector<TopologyStep> parts_;
  std::size_t position_ = 0;
};

TopologyStep subunit(std::optional<LevelRange> level, std::wstring name = L"") {
  return {TopologyStep::Kind::Subunit, level, std::move(name)};
}

const LevelRange kEndpointRange{-96.0f, 0.0f, 0.375f};
const LevelRange kVolume{-96.0f, 0.0f, 0.375f};  // the same range the endpoint has
const LevelRange kCoarse{0.0f, 30.0f, 10.0f};

// The two parts before the boost are passed over: one has a negative minimum, the other no level
// at all. The third has 36 / 0.5 = 72 steps, too fine to count by shape, so its name has to
// decide. Position 3 shows that the walk took all three.
TEST(BoostWalk, FindsANamedPartPastVolumeStages) {
  FakeWalk walk({subunit(kVolume, L"master volume"), subunit(std::nullopt, L"mute"),
                 subunit(LevelRange{0, 36, 0.5f}, L"microphone boost")});
  EXPECT_TRUE(find_boost_part(walk, kEndpointRange));
  EXPECT_EQ(walk.position(), 3u);
}

// The name "level" says nothing, so the range decides: 30 / 10 = 3 steps, a minimum of 0, and ends
// that differ from the endpoint's -96..0.
TEST(BoostWalk, FindsAShapedPartByItsCoarseRange) {
  FakeWalk walk({subunit(kVolume, L"volume"), subunit(kCoarse, L"level")});
  EXPECT_TRUE(find_boost_part(walk, kEndpointRange));
  EXPECT_EQ(walk.position(), 2u);
}

// The same coarse part as above, but with no endpoint range to compare it with, the shape alone is
// not enough.
TEST(BoostWalk, ShapedNeedsTheEndpointRange) {
  FakeWalk walk({subunit(kCoarse, L"level")});
  EXPECT_FALSE(find_boost_part(walk, std::nullopt));
}

TEST(BoostWalk, StopsAtConnectorsForksAndAfterFortyEightSteps) {
  // The connector carries both a boost name and a coarse range, yet it ends the search. Position 2
  // shows that it was read and the suitable part behind it was not.
  FakeWalk connector({subunit(kVolume), {TopologyStep::Kind::Connector, kCoarse, L"boost"}, subunit(kCoarse)});
  EXPECT_FALSE(find_boost_part(connector, kEndpointRange));
  EXPECT_EQ(connector.position(), 2u);

  // A default step in the middle of the chain stands for the fork and ends the walk in the same
  // way.
  FakeWalk fork({subunit(kVolume), TopologyStep{}, subunit(kCoarse)});
  EXPECT_FALSE(find_boost_part(fork, kEndpointRange));
  EXPECT_EQ(fork.position(), 2u);

  std::vector<TopologyStep> long_chain(kBoostWalkSteps, subunit(kVolume, L"volume"));
  long_chain.push_back(subunit(kCoarse, L"boost"));  // step 49: never reached
  FakeWalk long_walk(long_chain);
  EXPECT_FALSE(find_boost_part(long_walk, kEndpointRange));
  EXPECT_EQ(long_walk.position(), static_cast<std::size_t>(kBoostWalkSteps));

  // 47 volume stages and then the boost make 48 steps, so the limit includes the last step.
  std::vector<TopologyStep> just_in(kBoostWalkSteps - 1, subunit(kVolume, L"volume"));
  just_in.push_back(subunit(kCoarse, L"boost"));  // step 48: still found
  FakeWalk last(just_in);
  EXPECT_TRUE(find_boost_part(last, kEndpointRange));
}

// Each case fails or passes by one property, with the endpoint range held at -96..0. A name cannot
// rescue a negative minimum, an empty range or a zero step; without a name the number of steps
// decides, where 32 pass and 40 do not.
TEST(BoostWalk, WhichPartsCount) {
  struct Case {
    LevelRange range;
    const wchar_t* name;
    bool boost;
  };
  const Case cases[] = {
      {{0, 20, 10}, L"mic boost", true},
      {{0, 20, 10}, L"усиление микрофона", true},
      {{-10, 20, 10}, L"boost", false},        // a negative minimum is a volume
      {{20, 20, 10}, L"boost", false},         // empty range
      {{0, 20, 0}, L"boost", false},           // no step
      {{0, 36, 0.5f}, L"level", false},        // too fine to be shaped, not named
      {{0, 40, 1}, L"level", false},           // 40 steps are too many
      {{0, 32, 1}, L"level", true},            // 32 steps of 1 dB
      {{-96, 0, 1.5f}, L"level", false},       // negative
      {{0.05f, 30.05f, 10}, L"gain", true},   // coarse and unlike the endpoint's range
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_boost_part(c.range, c.name, LevelRange{-96, 0, 0.375f}), c.boost)
        << testing::PrintToString(std::wstring(c.name));
  }
  const LevelRange endpoint{0.0f, 30.0f, 10};
  // A part with the endpoint's own range (within 0.1 dB at both ends) is its volume, not a boost.
  EXPECT_FALSE(is_boost_part({0.05f, 30.05f, 10}, L"level", endpoint));
  // A boost name outweighs the likeness to the endpoint's range that ruled out the part above.
  EXPECT_TRUE(is_boost_part({0.05f, 30.05f, 10}, L"boost", endpoint));
}

// Channels with differing ranges have no common one, and neither has an empty list; both give no
// value, not a default range.
TEST(GainArithmetic, ChannelsMustAgree) {
  const LevelRange a{0, 30, 10};
  const LevelRange b{0, 20, 10};
  EXPECT_EQ(uniform_range(std::vector<LevelRange>{a, a}), a);
  EXPECT_FALSE(uniform_range(std::vector<LevelRange>{a, b}).has_value());
  EXPECT_FALSE(uniform_range(std::vector<LevelRange>{}).has_value());
}

// The grid starts at the minimum, not at zero: for 7.0 in 1.5..31.5 by 3, (7 - 1.5) / 3 is about
// 1.83, which rounds to 2 steps and gives 1.5 + 6 = 7.5. A zero step has no grid, so there is no
// value.
TEST(GainArithmetic, SnapsToTheGridAndClamps) {
  const LevelRange r{0, 30, 10};
  EXPECT_FLOAT_EQ(*snap_gain(12.4f, r), 10.0f);
  EXPECT_FLOAT_EQ(*snap_gain(15.0f, r), 20.0f);  // half way rounds away from the minimum
  EXPECT_FLOAT_EQ(*snap_gain(40.0f, r), 30.0f);
  EXPECT_FLOAT_EQ(*snap_gain(-5.0f, r), 0.0f);
  EXPECT_FLOAT_EQ(*snap_gain(7.0f, LevelRange{1.5f, 31.5f, 3.0f}), 7.5f);
  EXPECT_FALSE(snap_gain(10.0f, LevelRange{0, 30, 0}).has_value());
}

// At most one decimal is shown, and it is dropped when it is zero: 12.004 becomes "+12". The plus
// sign is for positive values only, and negative zero prints without a sign.
TEST(GainArithmetic, FormatGain) {
  EXPECT_EQ(format_gain(10.0f), L"+10 дБ");
  EXPECT_EQ(format_gain(10.5f), L"+10.5 дБ");
  EXPECT_EQ(format_gain(0.0f), L"0 дБ");
  EXPECT_EQ(format_gain(-0.0f), L"0 дБ");
  EXPECT_EQ(format_gain(-3.0f), L"-3 дБ");
  EXPECT_EQ(format_gain(12.004f), L"+12 дБ");
  EXPECT_EQ(format_gain(-1.25f), L"-1.2 дБ");
}

// 0.505 is 50.5 percent and rounds up to 51. Scalars outside 0..1 are clamped to the ends.
TEST(GainArithmetic, VolumePercent) {
  EXPECT_EQ(volume_percent(0.0f), 0);
  EXPECT_EQ(volume_percent(0.505f), 51);
  EXPECT_EQ(volume_percent(1.0f), 100);
  EXPECT_EQ(volume_percent(1.7f), 100);
  EXPECT_EQ(volume_percent(-0.2f), 0);
}

// The system's defaults per role, and the calls the rule made.
class FakeRoles final : public DefaultRolePort {
 public:
  // Indexed by the numeric value of Role; an empty string means that the role has no default.
  std::wstring defaults[3];
  HResult read_result[3] = {kOk, kOk, kOk};
  int fail_on_call = -1;  // the index of the make_default call that fails
  HResult open_result = kOk;
  int opened = 0;
  std::vector<std::pair<std::wstring, Role>> calls;

  HResult current_default(Role role, std::wstring& id) override {
    const auto r = static_cast<std::size_t>(role);
    // A set read failure wins over the stored default and leaves id untouched.
    if (!succeeded(read_result[r])) return read_result[r];
    id = defaults[r];
    return id.empty() ? kNotFound : kOk;
  }
  HResult open_policy() override {
    ++opened;
    return open_result;
  }
  HResult make_default(std::wstring_view id, Role role) override {
    const int index = static_cast<int>(calls.size());
    // Logged before the failure check, so a refused call is in calls too and takes up an index.
    calls.emplace_back(id, role);
    if (index == fail_on_call) return kFail;
    defaults[static_cast<std::size_t>(role)] = id;
    return kOk;
  }
};

TEST(SetDefault, AlreadyDefaultEverywhereCallsNothing) {
  FakeRoles roles;
  for (auto& d : roles.defaults) d = L"A";
  EXPECT_EQ(set_default_roles(roles, L"A"), kOk);
  // The policy is not even opened when there is nothing to change.
  EXPECT_EQ(roles.opened, 0);
  EXPECT_TRUE(roles.calls.empty());
}

TEST(SetDefault, OnlyTheMissingRolesAreSetInRoleOrder) {
  FakeRoles roles;
  roles.defaults[0] = L"A";
  roles.defaults[1] = L"B";
  roles.defaults[2] = L"";  // none (not found)
  EXPECT_EQ(set_default_roles(roles, L"A"), kOk);
  ASSERT_EQ(roles.calls.size(), 2u);
  EXPECT_EQ(roles.calls[0], std::make_pair(std::wstring(L"A"), Role::Multimedia));
  EXPECT_EQ(roles.calls[1], std::make_pair(std::wstring(L"A"), Role::Communications));
}

TEST(SetDefault, APartialFailureRestoresEveryRoleThatHadADefault) {
  FakeRoles roles;
  roles.defaults[0] = L"B";
  roles.defaults[1] = L"C";
  roles.defaults[2] = L"";
  roles.fail_on_call = 1;  // eMultimedia fails after eConsole succeeded
  // Call 0 moves the first role to A and call 1 is refused. Only that one index fails, so the
  // restoring calls 2 and 3 succeed. The role whose change was refused is set back as well, which
  // makes four calls in all.
  EXPECT_EQ(set_default_roles(roles, L"A"), kFail);
  EXPECT_EQ(roles.defaults[0], L"B");
  EXPECT_EQ(roles.defaults[1], L"C");
  // Console and Multimedia restored; Communications had none, so it is not touched.
  ASSERT_EQ(roles.calls.size(), 4u);
  EXPECT_EQ(roles.calls[2], std::make_pair(std::wstring(L"B"), Role::Console));
  EXPECT_EQ(roles.calls[3], std::make_pair(std::wstring(L"C"), Role::Multimedia));
}

TEST(SetDefault, ReadAndPolicyFailuresAreReturnedBeforeAnyChange) {
  FakeRoles unreadable;
  // The failing role is the last one, so an empty call log proves that all three are read before
  // the first change.
  unreadable.read_result[2] = kUnexpected;
  EXPECT_EQ(set_default_roles(unreadable, L"A"), kUnexpected);
  EXPECT_TRUE(unreadable.calls.empty());

  FakeRoles no_policy;
  no_policy.open_result = kNoInterface;
  EXPECT_EQ(set_default_roles(no_policy, L"A"), kNoInterface);
  EXPECT_TRUE(no_policy.calls.empty());
}

}  // namespace
}  // namespace tessaron::devices
