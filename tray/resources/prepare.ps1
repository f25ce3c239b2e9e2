# Tessaron appearance setup: installs a portable Windhawk into the user's profile, adds the
# three mods disabled, limits Windhawk to the shell processes and records the root.
# Exit codes: 0 success, 1 failure (message in error.txt beside this script), 2 cancelled.
# Plain ASCII: the tray application adds the UTF-8 byte order mark when it writes this file.

# ---------------------------------------------------------------------------------------------
# Settings. A release fills in the hosts and the SHA-256 digests (64 lowercase hex digits).
# A digest that is not known yet stays the placeholder below; a file whose digest is the
# placeholder is never fetched or accepted: the setup fails on it with "Setup not configured: ",
# which the tray application tells apart from a failed download.
# ---------------------------------------------------------------------------------------------
$DigestPlaceholder = 'sha256-not-yet-known'
$WindhawkRelease = 'https://github.com/ramensoftware/windhawk/releases/download/v1.7.3'
$ModRepository = 'https://mods.windhawk.net'
$UpdateServer = 'https://updates.tessaron.app'
$InstallerSha256 = 'sha256-not-yet-known'

$Mods = @(
  @{
    Id = 'windows-11-taskbar-styler'
    Version = '1.11.2'
    Include = 'explorer.exe'
    FromUpdateServer = $false
    BinarySha256 = 'sha256-not-yet-known'
    SourceSha256 = 'sha256-not-yet-known'
    Settings = @(
      'theme='
      'controlStyles[0].target=Taskbar.TaskbarFrame > Grid#RootGrid > Taskbar.TaskbarBackground > Grid > Rectangle#BackgroundFill'
      'controlStyles[0].styles[0]=Fill=Transparent'
      'controlStyles[1].target=Taskbar.TaskbarFrame > Grid#RootGrid > Taskbar.TaskbarBackground > Grid > Rectangle#BackgroundStroke'
      'controlStyles[1].styles[0]=Visibility=Collapsed'
      'controlStyles[2].target=StackPanel#SystemTrayFrameGrid, Grid#SystemTrayFrameGrid'
      'controlStyles[2].styles[0]=Background=Transparent'
    )
  }
  @{
    Id = 'windows-11-start-menu-styler'
    Version = '1.8'
    Include = 'StartMenuExperienceHost.exe'
    FromUpdateServer = $false
    BinarySha256 = 'sha256-not-yet-known'
    SourceSha256 = 'sha256-not-yet-known'
    Settings = @(
      'theme='
      'controlStyles[0].target=Border#AcrylicBorder'
      'controlStyles[0].styles[0]=Background=Transparent'
      'controlStyles[0].styles[1]=BorderBrush=Transparent'
      'controlStyles[1].target=Border#AcrylicOverlay'
      'controlStyles[1].styles[0]=Visibility=Collapsed'
      'controlStyles[2].target=Border#StartDropShadow, Border#RootGridDropShadow, Border#DropShadow'
      'controlStyles[2].styles[0]=Opacity=0'
    )
  }
  @{
    # Our own build with a drag-and-drop fix, served by the product's update server.
    Id = 'taskbar-multi-tray'
    Version = '1.4.0.2'
    Include = 'explorer.exe|ShellHost.exe'
    FromUpdateServer = $true
    BinarySha256 = 'sha256-not-yet-known'
    SourceSha256 = 'sha256-not-yet-known'
    Settings = @(
      'monitorMode=all'
      'components=all'
      'componentsScope=copiedTaskbars'
      'enableTreeDump=0'
    )
  }
)

# ---------------------------------------------------------------------------------------------

$ErrorActionPreference = 'Stop'
$ProgressPreference = 'SilentlyContinue'
Set-StrictMode -Version 2

$WorkDir = $PSScriptRoot
$CancelFile = Join-Path $WorkDir 'cancel'
$script:Cancelled = $false
$script:Client = $null
$DownloadDir = Join-Path $WorkDir ([Guid]::NewGuid().ToString('N'))

function New-Cancellation {
  $script:Cancelled = $true
  throw 'The setup was cancelled.'
}

function Test-Cancel {
  if (Test-Path -LiteralPath $CancelFile) { New-Cancellation }
}

function Get-Sha256([string]$Path) {
  return (Get-FileHash -LiteralPath $Path -Algorithm SHA256).Hash.ToLowerInvariant()
}

function Invoke-Fetch([string]$Url, [string]$Digest, [string]$Destination) {
  Test-Cancel
  # A digest that is not known yet verifies nothing: fail before anything is fetched or kept.
  if ($Digest -eq $DigestPlaceholder) { throw "Setup not configured: $Url" }
  if (Test-Path -LiteralPath $Destination) {
    if ((Get-Sha256 $Destination) -eq $Digest) { return }
    throw "Unexpected existing file: $Destination"
  }
  $part = Join-Path $DownloadDir ([Guid]::NewGuid().ToString('N'))
  $response = $script:Client.GetAsync($Url, [System.Net.Http.HttpCompletionOption]::ResponseHeadersRead).GetAwaiter().GetResult()
  try {
    if (-not $response.IsSuccessStatusCode) { throw "Download failed ($([int]$response.StatusCode)): $Url" }
    $source = $response.Content.ReadAsStreamAsync().GetAwaiter().GetResult()
    $target = [System.IO.File]::Open($part, [System.IO.FileMode]::CreateNew, [System.IO.FileAccess]::Write)
    try {
      $buffer = New-Object byte[] 131072
      while (($read = $source.Read($buffer, 0, $buffer.Length)) -gt 0) {
        $target.Write($buffer, 0, $read)
        Test-Cancel
      }
    } finally {
      $target.Dispose()
      $source.Dispose()
    }
  } finally {
    $response.Dispose()
  }
  if ((Get-Sha256 $part) -ne $Digest) { throw "Download verification failed: $Url" }
  New-Item -ItemType Directory -Force -Path (Split-Path -Parent $Destination) | Out-Null
  Copy-Item -LiteralPath $part -Destination $Destination
}

function Write-Ini([string]$Path, [string]$Text) {
  New-Item -ItemType Directory -Force -Path (Split-Path -Parent $Path) | Out-Null
  # Encoding.Unicode writes UTF-16 LE with a byte order mark, which the profile-string
  # functions of the tray application keep when they edit the file.
  [System.IO.File]::WriteAllText($Path, $Text, [System.Text.Encoding]::Unicode)
}

function Set-EngineKey([string]$Path, [string]$Key, [string]$Value) {
  if (Test-Path -LiteralPath $Path) { $text = [System.IO.File]::ReadAllText($Path) } else { $text = "[Settings]`r`n" }
  $lines = [regex]::Split($text, "`r`n|`n")
  $found = $false
  for ($i = 0; $i -lt $lines.Length; $i++) {
    if ($lines[$i].StartsWith("$Key=")) {
      $lines[$i] = "$Key=$Value"
      $found = $true
    }
  }
  if ($found) {
    $text = $lines -join "`r`n"
  } else {
    $text = $text.TrimEnd() + "`r`n$Key=$Value`r`n"
  }
  Write-Ini $Path $text
}

function Get-FirstValue([string]$Text, [string]$Key) {
  foreach ($line in [regex]::Split($Text, "`r`n|`n")) {
    if ($line.StartsWith("$Key=", [System.StringComparison]::OrdinalIgnoreCase)) { return $line.Substring($Key.Length + 1) }
  }
  return $null
}

function Invoke-Setup {
  if (-not [Environment]::Is64BitOperatingSystem -or @('AMD64', 'x86') -notcontains $env:PROCESSOR_ARCHITECTURE) {
    throw 'Windows x64 is required.'
  }

  [System.Net.ServicePointManager]::SecurityProtocol = [System.Net.SecurityProtocolType]::Tls12
  Add-Type -AssemblyName System.Net.Http
  $script:Client = New-Object System.Net.Http.HttpClient
  $script:Client.Timeout = [TimeSpan]::FromMinutes(10)
  $script:Client.DefaultRequestHeaders.UserAgent.ParseAdd('Tessaron/1.0')
  New-Item -ItemType Directory -Force -Path $DownloadDir | Out-Null

  # The root: the one recorded earlier, an earlier preview installation, or the default.
  $programs = Join-Path $env:LOCALAPPDATA 'Programs'
  $defaultRoot = Join-Path $programs 'Tessaron-Appearance'
  $legacyRoot = Join-Path $programs 'Windhawk-Taskbar-Preview'
  $recorded = $null
  $key = Get-ItemProperty -LiteralPath 'HKCU:\Software\Tessaron' -Name 'AppearancePath' -ErrorAction SilentlyContinue
  if ($key) { $recorded = [string]$key.AppearancePath }
  if ($recorded -and (Test-Path -LiteralPath (Join-Path $recorded 'AppData\tessaron-profile.ini'))) {
    $root = $recorded
  } elseif ((Test-Path -LiteralPath (Join-Path $legacyRoot 'AppData\Engine\Mods\windows-11-taskbar-styler.ini')) -and
            (Test-Path -LiteralPath (Join-Path $legacyRoot 'AppData\Engine\Mods\taskbar-multi-tray.ini'))) {
    $root = $legacyRoot
  } else {
    $root = $defaultRoot
  }

  $windhawk = Join-Path $root 'windhawk.exe'
  $pending = Join-Path $root '.tessaron-setup'
  $pendingText = 'Tessaron portable setup'
  if (-not (Test-Path -LiteralPath $windhawk)) {
    if ((Test-Path -LiteralPath $root) -and (Get-ChildItem -LiteralPath $root -Force | Select-Object -First 1) -and
        -not (Test-Path -LiteralPath $pending)) {
      throw "Destination already contains files: $root"
    }
    $installer = Join-Path $DownloadDir 'windhawk_setup_offline.exe'
    Invoke-Fetch "$WindhawkRelease/windhawk_setup_offline.exe" $InstallerSha256 $installer
    Test-Cancel
    New-Item -ItemType Directory -Force -Path $root | Out-Null
    [System.IO.File]::WriteAllText($pending, $pendingText)
    $run = Start-Process -FilePath $installer -ArgumentList "/S /PORTABLE /D=$root" -WorkingDirectory $root `
                         -WindowStyle Hidden -Wait -PassThru
    if ($run.ExitCode -ne 0 -or -not (Test-Path -LiteralPath $windhawk)) { throw 'Portable Windhawk installation failed.' }
  }

  $portable = $false
  $windhawkIni = Join-Path $root 'windhawk.ini'
  if (Test-Path -LiteralPath $windhawkIni) {
    foreach ($line in [System.IO.File]::ReadAllLines($windhawkIni)) {
      if ($line -match '^Portable=1\s*$') { $portable = $true }
    }
  }
  if (-not $portable) { throw 'Portable profile required.' }

  $appData = Join-Path $root 'AppData'
  $modsDir = Join-Path $appData 'Engine\Mods'
  $binDir = Join-Path $modsDir '64'
  $sourceDir = Join-Path $appData 'ModsSource'
  New-Item -ItemType Directory -Force -Path $binDir | Out-Null
  $runtime = Join-Path $root 'Compiler\x86_64-w64-mingw32\bin'
  foreach ($pair in @(@('libc++.dll', 'libc++.whl'), @('libunwind.dll', 'libunwind.whl'),
                      @('windhawk-mod-shim.dll', 'windhawk-mod-shim.dll'))) {
    $to = Join-Path $binDir $pair[1]
    if (-not (Test-Path -LiteralPath $to)) { Copy-Item -LiteralPath (Join-Path $runtime $pair[0]) -Destination $to }
  }

  foreach ($mod in $Mods) {
    Test-Cancel
    $ini = Join-Path $modsDir "$($mod.Id).ini"
    if (Test-Path -LiteralPath $ini) {
      $library = Get-FirstValue ([System.IO.File]::ReadAllText($ini)) 'LibraryFileName'
      if ($library) {
        $library = ($library -split '[\\/]')[0]
        if ($library -and (Test-Path -LiteralPath (Join-Path $binDir $library) -PathType Leaf)) { continue }
      }
    }
    $binaryName = "$($mod.Id)_$($mod.Version)_100001.dll"
    if ($mod.FromUpdateServer) {
      $releaseDir = "$UpdateServer/apps/tessaron/releases/1.0.2/"
      $binaryUrl = $releaseDir + $binaryName
      $sourceUrl = $releaseDir + "$($mod.Id).wh.cpp"
    } else {
      $base = "$ModRepository/mods/$($mod.Id)/$($mod.Version)"
      $binaryUrl = "${base}_64.dll"
      $sourceUrl = "$base.wh.cpp"
    }
    Invoke-Fetch $binaryUrl $mod.BinarySha256 (Join-Path $binDir $binaryName)
    Invoke-Fetch $sourceUrl $mod.SourceSha256 (Join-Path $sourceDir "$($mod.Id).wh.cpp")
    $now = [DateTimeOffset]::UtcNow.ToUnixTimeSeconds()
    $lines = @('[Mod]', "LibraryFileName=$binaryName", 'Disabled=1', "Include=$($mod.Include)",
               'Architecture=x86-64', "Version=$($mod.Version)", "SettingsChangeTime=$now", '', '[Settings]') + $mod.Settings
    Write-Ini $ini (($lines -join "`r`n") + "`r`n")
  }

  # Windhawk injects only into the three shell processes.
  $policy = Join-Path $appData 'Engine\settings.ini'
  $oldPolicy = ''
  if (Test-Path -LiteralPath $policy) { $oldPolicy = [System.IO.File]::ReadAllText($policy) }
  $startHost = Join-Path $env:windir 'SystemApps\Microsoft.Windows.StartMenuExperienceHost_cw5n1h2txyewy\StartMenuExperienceHost.exe'
  $targets = @((Join-Path $env:windir 'explorer.exe'), (Join-Path $env:windir 'System32\ShellHost.exe'), $startHost)
  $previous = Get-FirstValue $oldPolicy 'Include'
  $scope = New-Object System.Collections.Generic.List[string]
  # Paths compare ignoring case, as Windows does (-notcontains is case-insensitive).
  if ($previous) {
    foreach ($part in $previous.Split('|')) { if ($part -and $scope -notcontains $part) { $scope.Add($part) } }
  }
  foreach ($target in $targets) { if ($scope -notcontains $target) { $scope.Add($target) } }
  Set-EngineKey $policy 'Include' ($scope -join '|')
  if (-not $previous) {
    Set-EngineKey $policy 'Exclude' '*'
    Set-EngineKey $policy 'InjectIntoCriticalProcesses' '0'
    Set-EngineKey $policy 'InjectIntoGames' '0'
    Set-EngineKey $policy 'InjectIntoIncompatiblePrograms' '0'
  }
  Set-EngineKey (Join-Path $appData 'settings.ini') 'HideTrayIcon' '1'
  Write-Ini (Join-Path $appData 'tessaron-profile.ini') '[Tessaron]'

  # Without -Force: on an existing registry key it would replace the key and drop its values.
  if (-not (Test-Path -LiteralPath 'HKCU:\Software\Tessaron')) { New-Item -Path 'HKCU:\Software\Tessaron' | Out-Null }
  Set-ItemProperty -LiteralPath 'HKCU:\Software\Tessaron' -Name 'AppearancePath' -Value $root -Type String

  if ((Test-Path -LiteralPath $pending) -and ([System.IO.File]::ReadAllText($pending) -ceq $pendingText)) {
    Remove-Item -LiteralPath $pending -Force
  }

  # A running Windhawk learns the new process list only on a restart.
  $running = Get-Process -Name 'windhawk' -ErrorAction SilentlyContinue | Where-Object { $_.Path -eq $windhawk }
  if ($running -and $oldPolicy.IndexOf($startHost, [System.StringComparison]::OrdinalIgnoreCase) -lt 0) {
    Start-Process -FilePath $windhawk -ArgumentList '-restart -tray-only' -WorkingDirectory $root -WindowStyle Hidden
  }
}

$exitCode = 0
try {
  Invoke-Setup
} catch {
  if ($script:Cancelled) {
    $exitCode = 2
  } else {
    $exitCode = 1
    [System.IO.File]::WriteAllText((Join-Path $WorkDir 'error.txt'), $_.Exception.Message)
  }
} finally {
  if ($script:Client) { $script:Client.Dispose() }
  # Only a folder that lies directly in the work directory is ours to remove.
  if ((Test-Path -LiteralPath $DownloadDir) -and ((Split-Path -Parent $DownloadDir) -eq $WorkDir)) {
    Remove-Item -LiteralPath $DownloadDir -Recurse -Force -ErrorAction SilentlyContinue
  }
}
exit $exitCode
