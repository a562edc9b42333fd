#!/usr/bin/env node
// Brimvale gateway (development stand-in).
//
//   brimvale.mjs gateway --port N --bind loopback|lan [...]   run the gateway
//   brimvale.mjs <command> [...]                              one command-line call
//
// The desktop client starts it as `<node> --no-deprecation brimvale.mjs ...`
// with the bundle folder as working directory. README.md lists the commands,
// the environment it reads and the scenario file that makes it misbehave on
// purpose for tests.

import { stateDir, writeRecording, appendCall } from './lib/common.mjs';
import { claimScenario, scenarioSettings } from './lib/scenarios.mjs';
import { runGateway, UsageError } from './lib/gateway.mjs';
import { runCommand } from './lib/cli.mjs';

const ANSI_GREEN = '\u001b[32m';
const ANSI_RESET = '\u001b[39m';

function isGatewayMode(args) {
  return args[0] === 'gateway' && (args.length === 1 || args[1] === 'run' || args[1].startsWith('-'));
}

function colour(text) {
  return text.split('\n').map((line) => (line === '' ? line : `${ANSI_GREEN}${line}${ANSI_RESET}`)).join('\n');
}

// Output goes to whatever the caller gave us; a reader that went away is
// not an error of ours.
process.stdout.on('error', () => {});
process.stderr.on('error', () => {});

// One command-line call: claim a scenario entry, run the command unless the
// entry replaces it (it gives `stdout` or `exitCode`), then decorate.
async function cliCall(args) {
  const dir = stateDir();
  if (scenarioSettings(dir).record || process.env.BRIMVALE_STAND_IN_RECORD === '1') {
    writeRecording(dir, 'cli');
    appendCall(dir, args);
  }
  const sc = claimScenario(dir, 'cli', args) ?? {};
  if (sc.delayMs) await new Promise((resolve) => { setTimeout(resolve, sc.delayMs); });
  const replaced = sc.stdout !== undefined || sc.exitCode !== undefined;
  const result = replaced
    ? { stdout: sc.stdout ?? '', stderr: '', exitCode: sc.exitCode ?? 0 }
    : await runCommand(args);
  const body = sc.ansi ? colour(result.stdout) : result.stdout;
  const out = `${sc.before ?? ''}${body}${sc.after ?? ''}`;
  process.stdout.write(sc.crlf ? out.replace(/\r?\n/g, '\r\n') : out);
  process.stderr.write(`${result.stderr}${sc.stderr ?? ''}`);
  process.exitCode = result.exitCode;
}

const args = process.argv.slice(2);
try {
  if (isGatewayMode(args)) await runGateway(args.slice(1));
  else await cliCall(args);
} catch (e) {
  if (e instanceof UsageError) {
    process.stderr.write(`Error: ${e.message}\n`);
    process.exit(1);
  }
  // A broken scenario file or an unexpected failure of the stand-in itself.
  process.stderr.write(`stand-in gateway: ${e.message}\n`);
  process.exit(70);
}
