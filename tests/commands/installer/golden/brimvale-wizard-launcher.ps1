
Start-Process powershell -ArgumentList '-NoExit', '-Command', 'function Resolve-BrimvaleCmd {
    $cmd = Get-Command brimvale -ErrorAction SilentlyContinue
    if ($cmd) { return $cmd.Source }
    $candidates = @()
    $globalPrefix = npm prefix -g 2>$null
    if ($globalPrefix) {
        $candidates += (Join-Path $globalPrefix "brimvale.cmd")
        $candidates += (Join-Path $globalPrefix "brimvale")
        if ($env:Path -notlike "*$globalPrefix*") {
            $env:Path = "$globalPrefix;$env:Path"
        }
    }
    if ($env:APPDATA) {
        $candidates += (Join-Path $env:APPDATA "npm\brimvale.cmd")
    }
    foreach ($candidate in $candidates) {
        if (Test-Path $candidate) { return $candidate }
    }
    return $null
}
Write-Host "========================================" -ForegroundColor Cyan
Write-Host "    Brimvale Setup Wizard" -ForegroundColor White
Write-Host "========================================" -ForegroundColor Cyan
Write-Host ""
Write-Host "Installing Brimvale..." -ForegroundColor Yellow
npm install -g brimvale@latest
$brimvaleCmd = Resolve-BrimvaleCmd
if (-not $brimvaleCmd) {
    Write-Host "Brimvale executable was not found. Please close this window and restart the app." -ForegroundColor Yellow
    Write-Host ""
    Read-Host "Press Enter to close this window"
    exit
}
Write-Host ""
Write-Host "Initializing configuration..."
& $brimvaleCmd config set gateway.mode local
Write-Host ""
Write-Host "Installation complete!" -ForegroundColor Green
& $brimvaleCmd --version
Write-Host ""
Read-Host "Press Enter to close this window"
'