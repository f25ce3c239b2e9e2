// The appearance setup script cannot run here (no PowerShell), so its text is checked: the
// mods it installs, the messages it reports, the digests it verifies against, and that it
// stays plain ASCII for the resource.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tray/appearance/core/setup_runner.h"

namespace {

namespace appearance = tessaron::appearance;

std::string script_text() {
  std::ifstream in(TESSARON_SETUP_SCRIPT, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct ModRow {
  const char* id;
  const char* version;
  const char* include;
  std::vector<std::string> settings;
};

// The three mods as the product defines them.
const std::vector<ModRow>& mod_rows() {
  static const std::vector<ModRow> rows = {
      {"windows-11-taskbar-styler",
       "1.11.2",
       "explorer.exe",
       {"theme=",
        "controlStyles[0].target=Taskbar.TaskbarFrame > Grid#RootGrid > Taskbar.TaskbarBackground > Grid > "
        "Rectangle#BackgroundFill",
        "controlStyles[0].styles[0]=Fill=Transparent",
        "controlStyles[1].target=Taskbar.TaskbarFrame > Grid#RootGrid > Taskbar.TaskbarBackground > Grid > "
        "Rectangle#BackgroundStroke",
        "controlStyles[1].styles[0]=Visibility=Collapsed",
        "controlStyles[2].target=StackPanel#SystemTrayFrameGrid, Grid#SystemTrayFrameGrid",
        "controlStyles[2].styles[0]=Background=Transparent"}},
      {"windows-11-start-menu-styler",
       "1.8",
       "StartMenuExperienceHost.exe",
       {"theme=", "controlStyles[0].target=Border#AcrylicBorder", "controlStyles[0].styles[0]=Background=Transparent",
        "controlStyles[0].styles[1]=BorderBrush=Transparent", "controlStyles[1].target=Border#AcrylicOverlay",
        "controlStyles[1].styles[0]=Visibility=Collapsed",
        "controlStyles[2].target=Border#StartDropShadow, Border#RootGridDropShadow, Border#DropShadow",
        "controlStyles[2].styles[0]=Opacity=0"}},
      {"taskbar-multi-tray",
       "1.4.0.2",
       "explorer.exe|ShellHost.exe",
       {"monitorMode=all", "components=all", "componentsScope=copiedTaskbars", "enableTreeDump=0"}},
  };
  return rows;
}

// The text of one mod's table entry: from its Id line to the closing of its Settings list.
std::string mod_block(const std::string& text, const std::string& id) {
  const std::string marker = "Id = '" + id + "'";
  const auto start = text.find(marker);
  if (start == std::string::npos) return {};
  const auto settings = text.find("Settings = @(", start);
  if (settings == std::string::npos) return {};
  const auto end = text.find("\n    )", settings);
  if (end == std::string::npos) return {};
  return text.substr(start, end - start);
}

std::vector<std::string> quoted_lines(const std::string& block) {
  const auto list = block.find("Settings = @(");
  std::vector<std::string> out;
  std::istringstream lines(block.substr(list + 13));
  std::string line;
  while (std::getline(lines, line)) {
    const auto first = line.find_first_not_of(' ');
    if (first == std::string::npos) continue;
    line = line.substr(first);
    if (line.size() < 2 || line.front() != '\'' || line.back() != '\'') {
      out.push_back("<not a quoted line: " + line + ">");
      continue;
    }
    out.push_back(line.substr(1, line.size() - 2));
  }
  return out;
}

std::string field(const std::string& block, const std::string& name) {
  const std::regex re("\\n\\s*" + name + " = '([^']*)'");
  std::smatch m;
  return std::regex_search(block, m, re) ? m[1].str() : "<missing " + name + ">";
}

TEST(SetupScript, StaysPlainAsciiWithoutByteOrderMark) {
  const std::string text = script_text();
  ASSERT_GT(text.size(), 1000u);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    ASSERT_TRUE(c < 0x80 && (c >= 0x20 || c == '\n' || c == '\r' || c == '\t')) << "byte " << i << " = " << int(c);
  }
}

TEST(SetupScript, InstallsEachModWithItsVersionIncludeAndSettingsInOrder) {
  const std::string text = script_text();
  std::size_t previous = 0;
  for (const ModRow& row : mod_rows()) {
    SCOPED_TRACE(row.id);
    const std::string block = mod_block(text, row.id);
    ASSERT_FALSE(block.empty());
    const auto at = text.find(block);
    EXPECT_GT(at, previous) << "the mods are set up in table order";
    previous = at;
    EXPECT_EQ(field(block, "Version"), row.version);
    EXPECT_EQ(field(block, "Include"), row.include);
    EXPECT_EQ(quoted_lines(block), row.settings);
  }
  // Only the multi-tray mod comes from the product's own server.
  EXPECT_NE(mod_block(text, "taskbar-multi-tray").find("FromUpdateServer = $true"), std::string::npos);
  for (const char* id : {"windows-11-taskbar-styler", "windows-11-start-menu-styler"}) {
    EXPECT_NE(mod_block(text, id).find("FromUpdateServer = $false"), std::string::npos) << id;
  }
}

TEST(SetupScript, ReportsEveryMessageOfTheSetup) {
  const std::string text = script_text();
  for (const char* message :
       {"'Windows x64 is required.'", "\"Unexpected existing file: $Destination\"",
        "\"Download verification failed: $Url\"", "\"Destination already contains files: $root\"",
        "'Portable Windhawk installation failed.'", "'Portable profile required.'", "'Tessaron portable setup'",
        "'[Tessaron]'", "'AppData\\tessaron-profile.ini'", "'Tessaron-Appearance'", "'Windhawk-Taskbar-Preview'",
        "'.tessaron-setup'", "'error.txt'", "'cancel'", "'Tessaron/1.0'", "131072", "'^Portable=1\\s*$'",
        "\"/S /PORTABLE /D=$root\"", "'-restart -tray-only'", "'HideTrayIcon' '1'", "'Exclude' '*'",
        "'InjectIntoCriticalProcesses' '0'", "'InjectIntoGames' '0'", "'InjectIntoIncompatiblePrograms' '0'",
        "'AppearancePath'", "'Architecture=x86-64'", "'Disabled=1'", "_100001.dll", "/apps/tessaron/releases/1.0.2/",
        "exit $exitCode"}) {
    EXPECT_NE(text.find(message), std::string::npos) << message;
  }
  // Exit codes: 2 for a cancellation, 1 for any other failure.
  EXPECT_NE(text.find("$exitCode = 2"), std::string::npos);
  EXPECT_NE(text.find("$exitCode = 1"), std::string::npos);
}

TEST(SetupScript, NeverRecreatesTheProductsRegistryKey) {
  // New-Item -Force on an existing registry key replaces it, which would drop the voice and
  // gain settings stored under the same key.
  std::istringstream lines(script_text());
  std::string line;
  int creations = 0;
  while (std::getline(lines, line)) {
    if (line.find("New-Item") == std::string::npos || line.find("HKCU:") == std::string::npos) continue;
    ++creations;
    EXPECT_EQ(line.find("-Force"), std::string::npos) << line;
    EXPECT_NE(line.find("if (-not (Test-Path"), std::string::npos) << "created only when missing: " << line;
  }
  EXPECT_EQ(creations, 1);
}

TEST(SetupScript, EveryDigestIsSha256HexOrTheExplicitPlaceholder) {
  const std::string text = script_text();
  std::smatch m;
  ASSERT_TRUE(std::regex_search(text, m, std::regex("\\$DigestPlaceholder = '([^']*)'")));
  const std::string placeholder = m[1].str();
  const std::regex hex("[0-9a-f]{64}");
  // The placeholder must never pass for a digest, or an unknown file would be accepted.
  EXPECT_FALSE(std::regex_match(placeholder, hex));
  EXPECT_FALSE(placeholder.empty());

  const std::regex digest_setting("(\\w*Sha256) = '([^']*)'");
  int count = 0;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), digest_setting); it != std::sregex_iterator(); ++it) {
    const std::string value = (*it)[2].str();
    EXPECT_TRUE(value == placeholder || std::regex_match(value, hex)) << (*it)[1].str() << " = " << value;
    ++count;
  }
  EXPECT_EQ(count, 7) << "the installer and a binary and a source for each of the three mods";

  // A placeholder fails the fetch before anything is fetched, with the words the runner knows
  // for a build that cannot verify its downloads.
  const auto check = text.find("if ($Digest -eq $DigestPlaceholder) { throw \"" + std::string(appearance::kNotConfiguredPrefix) +
                               "$Url\" }");
  const auto request = text.find("$script:Client.GetAsync(");
  ASSERT_NE(check, std::string::npos);
  ASSERT_NE(request, std::string::npos);
  EXPECT_LT(check, request);
}

}  // namespace
