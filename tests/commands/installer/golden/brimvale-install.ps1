
$ErrorActionPreference = 'Stop'
function Resolve-BrimvaleCmd {
    $cmd = Get-Command brimvale -ErrorAction SilentlyContinue
    if ($cmd) { return $cmd.Source }
    $candidates = @()
    $globalPrefix = npm prefix -g 2>$null
    if ($globalPrefix) {
        $candidates += (Join-Path $globalPrefix 'brimvale.cmd')
        $candidates += (Join-Path $globalPrefix 'brimvale')
        if ($env:Path -notlike "*$globalPrefix*") {
            $env:Path = "$globalPrefix;$env:Path"
        }
    }
    if ($env:APPDATA) {
        $candidates += (Join-Path $env:APPDATA 'npm\brimvale.cmd')
    }
    foreach ($candidate in $candidates) {
        if (Test-Path $candidate) { return $candidate }
    }
    return $null
}
$nodeVersion = node --version 2>$null
if (-not $nodeVersion) {
    Write-Output "Error: please install Node.js first"
    exit 1
}
Write-Output "Installing Brimvale with npm..."
npm install -g brimvale@latest --unsafe-perm
$brimvaleCmd = Resolve-BrimvaleCmd
if (-not $brimvaleCmd) {
    Write-Output "Brimvale was installed, but the executable was not found in this terminal. Please restart the app and try again."
    exit 1
}
$brimvaleVersion = & $brimvaleCmd --version 2>$null
if ($brimvaleVersion) {
    Write-Output "Brimvale installed successfully: $brimvaleVersion"
    exit 0
}
Write-Output "Brimvale installation failed"
exit 1
