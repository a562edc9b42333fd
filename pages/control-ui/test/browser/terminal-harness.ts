// The terminal view in Chromium without the rest of the application: a
// small page that renders the tab (terminal-page/), built by Vite once per
// test file and served with the Content-Security-Policy the client gives its
// own pages. A fake shell answers the terminal commands through the fake
// desktop bridge.
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { extname, join, normalize } from 'node:path';
import { fileURLToPath } from 'node:url';
import type { Page } from 'playwright-core';
import { build } from 'vite';
import { servedAsset } from '../../../../tests/pages/browser/harness.mjs';
import type { FakeDesktopBridge } from '../../src/desktop/fake-bridge';

const CONTENT_TYPES: Record<string, string> = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css' };

/** Builds the page and serves it at a free loopback port. */
export async function startTerminalPageServer() {
  const outDir = mkdtempSync(join(tmpdir(), 'terminal-page-'));
  await build({
    configFile: false,
    root: fileURLToPath(new URL('./terminal-page', import.meta.url)),
    base: './',
    logLevel: 'warn',
    build: { outDir, emptyOutDir: true, target: 'es2022', reportCompressedSize: false },
  });
  const policy = servedAsset('embedded', '/').csp;
  const server = createServer((request, response) => {
    const path = new URL(request.url ?? '/', 'http://127.0.0.1').pathname;
    const file = normalize(join(outDir, path === '/' ? 'index.html' : path));
    try {
      if (!file.startsWith(outDir)) throw new Error('outside');
      const body = readFileSync(file);
      response.writeHead(200, { 'Content-Type': CONTENT_TYPES[extname(file)] ?? 'application/octet-stream', 'Content-Security-Policy': policy });
      response.end(body);
    } catch {
      response.writeHead(404);
      response.end();
    }
  });
  await new Promise<void>((ready) => server.listen(0, '127.0.0.1', ready));
  const address = server.address() as { port: number };
  return {
    origin: `http://127.0.0.1:${address.port}`,
    close: async () => {
      await new Promise((done) => server.close(done));
      rmSync(outDir, { recursive: true, force: true });
    },
  };
}

export const EXIT_TEXT = '\r\n[进程已退出]\r\n';
const PROMPT = 'PS C:\\Users\\me> ';

interface ShellSession {
  line: string;
  history: string[];
}

/**
 * A shell behind the terminal commands, as the client runs one: ids
 * "term-{n}", a prompt ending in "> ", echo of what is typed, "^C" on Ctrl-C,
 * the last line again on the up key, a fresh prompt on a form feed, "echo"
 * and "exit". Every write is logged in the order it arrived; output goes out
 * one event after another.
 */
export class FakeTerminalShell {
  readonly writes: Array<{ id: string; data: string }> = [];
  private readonly sessions = new Map<string, ShellSession>();
  private nextNumber = 1;
  private output: Promise<unknown> = Promise.resolve();

  /** `history`: the lines the up key recalls in a new session, as from an earlier one. */
  constructor(private readonly bridge: FakeDesktopBridge, private readonly history: string[] = []) {
    bridge
      .handle('terminal_create', () => this.create())
      .handle('terminal_write', ({ id, data }) => this.write(String(id), String(data)))
      .handle('terminal_resize', ({ id }) => {
        this.session(String(id));
        return null;
      });
  }

  /** What one session received, joined. */
  received(id: string): string {
    return this.writes.filter((write) => write.id === id).map((write) => write.data).join('');
  }

  /** Resolves once every event sent so far has reached the page. */
  flushed(): Promise<unknown> {
    return this.output;
  }

  private create(): string {
    const id = `term-${this.nextNumber++}`;
    this.sessions.set(id, { line: '', history: [...this.history] });
    this.send(id, `Fake shell\r\n${PROMPT}`);
    return id;
  }

  private write(id: string, data: string): null {
    const session = this.session(id);
    this.writes.push({ id, data });
    if (data === '\x1b[A') {
      session.line = session.history.at(-1) ?? '';
      this.send(id, `\r\x1b[K${PROMPT}${session.line}`);
      return null;
    }
    for (const character of data) {
      if (character === '\r') this.runLine(id, session);
      else if (character === '\x03') {
        session.line = '';
        this.send(id, `^C\r\n${PROMPT}`);
      } else if (character === '\f') this.send(id, `\x1b[H\x1b[2J${PROMPT}`);
      else if (character >= ' ') {
        session.line += character;
        this.send(id, character);
      }
    }
    return null;
  }

  private runLine(id: string, session: ShellSession): void {
    const line = session.line.trim();
    session.line = '';
    if (line) session.history.push(line);
    if (line === 'exit') {
      this.sessions.delete(id);
      this.send(id, `\r\n${EXIT_TEXT}`);
      this.output = this.output.then(() => this.bridge.emit('terminal-exit', { id })).catch(() => 0);
      return;
    }
    const echoed = /^echo (.*)$/.exec(line);
    this.send(id, `\r\n${echoed ? `${echoed[1]}\r\n` : ''}${PROMPT}`);
  }

  private session(id: string): ShellSession {
    const session = this.sessions.get(id);
    if (!session) throw `终端会话 ${id} 不存在`;
    return session;
  }

  // Output still on its way when the test closes the page goes nowhere.
  private send(id: string, data: string): void {
    this.output = this.output.then(() => this.bridge.emit('terminal-output', { id, data })).catch(() => 0);
  }
}

/** The emulator's screen as text, one line per row, trailing blanks removed. */
export function screenText(page: Page): Promise<string> {
  return page.evaluate(() =>
    [...document.querySelectorAll('.xterm-rows > div')].map((row) => (row.textContent ?? '').replace(/\u00a0/g, ' ').replace(/\s+$/, '')).join('\n').replace(/\n+$/, ''));
}
