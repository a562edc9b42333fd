$ErrorActionPreference = 'Stop'
$env:PATH = 'C:\Program Files\Brimvale\node-runtime\win-x64;C:\Users\O''Brien\.brimvalecn\npm-global;C:\Windows\system32'
$env:BRIMVALE_DESKTOP = '1'
$env:BRIMVALE_STATE_DIR = 'C:\Users\O’’Brien\.brimvalecn'
$env:BRIMVALE_GATEWAY_BUNDLE_DIR = 'C:\Program Files\Brimvale\gateway-bundle'

Clear-Host
Write-Host '========================================================'
Write-Host '            WhatsApp Login Wizard                       '
Write-Host '========================================================'
Write-Host ''

function Invoke-Brimvale {
  param([Parameter(ValueFromRemainingArguments = $true)][string[]]$CliArgs)
  & 'C:\Program Files\Brimvale\node-runtime\win-x64\node.exe' 'C:\Program Files\Brimvale\gateway-bundle\brimvale.mjs' @CliArgs
  if ($LASTEXITCODE -ne $null -and $LASTEXITCODE -ne 0) {
    throw "brimvale command failed with exit code $LASTEXITCODE"
  }
}

try {
  Write-Host 'Step 1/3: Enable WhatsApp plugin...'
  Invoke-Brimvale plugins enable whatsapp | Out-Null
  Invoke-Brimvale config set --strict-json plugins.entries.whatsapp.enabled true | Out-Null
  Invoke-Brimvale config set channels.whatsapp.dmPolicy pairing | Out-Null
  Invoke-Brimvale config set channels.whatsapp.groupPolicy allowlist | Out-Null
  Write-Host 'OK: plugin enabled'
  Write-Host ''

  Write-Host 'Step 2/3: Restart gateway...'
  try {
    Invoke-Brimvale gateway stop | Out-Null
  } catch {
    Write-Host 'Info: gateway was not running, continuing...'
  }
  Start-Sleep -Seconds 2
  Invoke-Brimvale gateway start | Out-Null
  Write-Host 'OK: gateway restarted'
  Write-Host ''

  Write-Host 'Step 3/3: Start WhatsApp login...'
  Write-Host 'Scan the QR code with WhatsApp on your phone.'
  Write-Host ''
  Invoke-Brimvale channels login --channel whatsapp --verbose
  Write-Host ''
  Write-Host 'OK: login flow finished'
} catch {
  Write-Host ''
  Write-Host ('ERROR: ' + $_.Exception.Message) -ForegroundColor Red
}

Write-Host ''
Read-Host 'Press Enter to close'
