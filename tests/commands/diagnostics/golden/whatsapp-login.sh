#!/bin/sh
# WhatsApp login wizard. The gateway token and the env file's values come
# from this process's environment, never from this file.
export PATH='/opt/o'\''brien app/node-runtime/linux-x64/bin:/home/o'\''brien/.brimvalecn/npm-global/bin:/usr/local/bin:/usr/bin'
export BRIMVALE_DESKTOP='1'
export BRIMVALE_NO_RESPAWN='1'
export BRIMVALE_GATEWAY_PORT='28750'
export BRIMVALE_STATE_DIR='/home/o'\''brien/.brimvalecn'
export NPM_CONFIG_PREFIX='/home/o'\''brien/.brimvalecn/npm-global'
export BRIMVALE_GATEWAY_BUNDLE_DIR='/opt/o'\''brien app/gateway-bundle'

printf '\033[H\033[2J'
echo '========================================================'
echo '            WhatsApp Login Wizard                       '
echo '========================================================'
echo ''

# Messages go to standard error: the calls' own output may be discarded.
finish() {
  echo '' >&2
  printf 'Press Enter to close: ' >&2
  read -r _ || true
}

fail() {
  echo '' >&2
  printf '\033[31mERROR: %s\033[0m\n' "$1" >&2
  finish
  exit 1
}

brimvale_cli() {
  '/opt/o'\''brien app/node-runtime/linux-x64/bin/node' '/opt/o'\''brien app/gateway-bundle/brimvale.mjs' "$@"
}

invoke_brimvale() {
  brimvale_cli "$@" || fail "brimvale command failed with exit code $?"
}

echo 'Step 1/3: Enable WhatsApp plugin...'
invoke_brimvale plugins enable whatsapp >/dev/null
invoke_brimvale config set --strict-json plugins.entries.whatsapp.enabled true >/dev/null
invoke_brimvale config set channels.whatsapp.dmPolicy pairing >/dev/null
invoke_brimvale config set channels.whatsapp.groupPolicy allowlist >/dev/null
echo 'OK: plugin enabled'
echo ''

echo 'Step 2/3: Restart gateway...'
brimvale_cli gateway stop >/dev/null || echo 'Info: gateway was not running, continuing...'
sleep 2
invoke_brimvale gateway start >/dev/null
echo 'OK: gateway restarted'
echo ''

echo 'Step 3/3: Start WhatsApp login...'
echo 'Scan the QR code with WhatsApp on your phone.'
echo ''
invoke_brimvale channels login --channel whatsapp --verbose
echo ''
echo 'OK: login flow finished'
finish
