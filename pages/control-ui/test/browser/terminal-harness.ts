// A fake shell behind the terminal commands of the fake desktop bridge, and
// the terminal's screen as the page shows it.
import type { Page } from 'playwright-core';
import type { FakeDesktopBridge } from '../support/desktop/fake-bridge';

export const EXIT_TEXT = '\r\n[进程已退出]\r\n';
export const PROMPT = 'PS C:\\Users\\me> ';

interface ShellSession {
  line: string;
  cols: number;
}

/** The lines the up key recalls, as from an earlier session, given the session's width. */
export type ShellHistory = (cols: number) => string[];

/**
 * A shell behind the terminal commands, as the client runs one: ids
 * "term-{n}", a prompt ending in "> ", echo of what is typed, "^C" on Ctrl-C,
 * the last line of its history on the up key, a fresh prompt on a form feed, "echo"
 * and "exit". It is always at its prompt: a write only for the shell is
 * written, one only for a program is not, and each says so. Every write is
 * logged in the order it arrived; output goes out one event after another.
 */
export class FakeTerminalShell {
  readonly writes: Array<{ id: string; data: string }> = [];
  private readonly sessions = new Map<string, ShellSession>();
  private nextNumber = 1;
  private output: Promise<unknown> = Promise.resolve();

  constructor(private readonly bridge: FakeDesktopBridge, private readonly history: ShellHistory = () => []) {
    bridge
      .handle('terminal_create', ({ cols }) => this.create(Number(cols)))
      .handle('terminal_write', ({ id, data, onlyToShell, onlyToProgram }) => {
        if (onlyToProgram === true) {
          this.session(String(id));
          return { written: false };
        }
        this.write(String(id), String(data));
        return onlyToShell === true ? { written: true } : null;
      })
      .handle('terminal_resize', ({ id, cols }) => {
        this.session(String(id)).cols = Number(cols);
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

  private create(cols: number): string {
    const id = `term-${this.nextNumber++}`;
    this.sessions.set(id, { line: '', cols });
    this.send(id, `Fake shell\r\n${PROMPT}`);
    return id;
  }

  private write(id: string, data: string): null {
    const session = this.session(id);
    this.writes.push({ id, data });
    if (data === '\x1b[A') {
      session.line = this.history(session.cols).at(-1) ?? '';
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
