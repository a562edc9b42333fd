// What the user types, judged before it reaches the session: the typed line
// as far as the view can tell, line ends held for a look at the screen, a
// paste taken off a line at a time, the interrupt that drops what waits, and
// the refusal of the commands the desktop client manages itself.
import { commandAfterPrompt, isBlockedCommand } from './blocked-command';
import { caretEchoOf, isInterrupt, isPlainLine, nextInputStep, pasteOpenAfter } from './input-rules';
import { holdsSeveralLines, linePieceAt } from './line-buffer';
import type { EchoSuppressions } from './output-filter';
import type { TerminalNotice } from './terminal-host';
import { MAX_WRITE_LENGTH, type SessionWriteQueue } from './write-queue';

/** What the judge needs of the terminal it serves. */
export interface InputJudgeTerminal {
  readonly writes: SessionWriteQueue;
  readonly echoes: EchoSuppressions;
  /** The session input goes to now; null without one. */
  sessionId(): string | null;
  /** The emulator's line under its cursor; '' without an emulator. */
  cursorLine(): string;
  /** Shows the refusal on screen. */
  showRefusal(): void;
  setNotice(notice: TerminalNotice | null): void;
}

/** An input not yet judged, taken off one line at a time. */
interface WaitingInput {
  data: string;
  /** Where its next line begins. */
  offset: number;
  /** Lines of it judged so far: a later line of a paste may be a line of its own. */
  linesJudged: number;
  /** A paste: an input of more than one line, or longer than one write. */
  pasted: boolean;
}

/** Where a line stands in its input. */
interface LinePlace {
  /** A later line of a paste whose earlier lines may have changed who reads the terminal. */
  later: boolean;
  /** A later line that is plain text: the shell's line holds nothing but it. */
  ofItsOwn: boolean;
  pasted: boolean;
}

const CTRL_C = '\x03';

export class InputJudge {
  lineBuffer = '';
  /** A line end waits (for a look at the screen, or for a program to take it): later input waits behind it. */
  holding = false;
  /** Inputs waiting to be judged, in the order typed: behind a held line end, or a paste's rest. */
  waitingInputs: WaitingInput[] = [];
  /** The bracketed paste whose opening was judged and whose closing was not. */
  private openPaste: WaitingInput | null = null;

  private holdTimer: ReturnType<typeof setTimeout> | undefined;
  /** A paste's next slice waits for room in the write queue. */
  private judgingLater = false;
  /** Bumped whenever the waiting inputs are dropped, so a slice or an answer that was waiting does not go on. */
  private inputGeneration = 0;

  constructor(
    private readonly terminal: InputJudgeTerminal,
    private readonly holdMs: number,
  ) {}

  /** One input for session `id`: a key, a key sequence or a pasted text. */
  take(id: string, data: string): void {
    const caretEcho = caretEchoOf(data);
    if (caretEcho) this.terminal.echoes.suppress(caretEcho);
    const cut = isInterrupt(data) ? this.dropWaitingInput(id) : null;
    if (cut && (cut.dropped || this.terminal.writes.writing(id))) {
      // What waits would only run after what the user meant to stop: the
      // interrupt goes out now, ahead of a write held up by a program that
      // reads nothing, and the rest never does. Only a paste's rest is worth
      // a remark; typed keys are gone as a terminal drops them.
      this.lineBuffer = '';
      if (cut.pasteCut) this.terminal.setNotice('terminal.pasteCut');
      void this.terminal.writes.sendAhead(id, data);
      return;
    }
    const pasted = data.length > MAX_WRITE_LENGTH || holdsSeveralLines(data);
    this.waitingInputs.push({ data, offset: 0, linesJudged: 0, pasted });
    if (!this.judgingLater) this.judgeWaitingInputs(id);
  }

  /** Forgets the typed line and everything waiting (a new or re-attached session). */
  reset(): void {
    this.lineBuffer = '';
    this.forgetWaitingInput();
  }

  // Judges the waiting inputs in order, a line at a time, until a line end is
  // held (its timer or answer goes on from there) or a write's worth was
  // judged. A paste's rest then waits until the write queue has room: the
  // page never judges a large paste in one task (a Ctrl-C typed meanwhile is
  // served between slices and drops the rest), nor further ahead than the
  // shell reads.
  //
  // A refused command inside a paste must not ride along with the lines
  // around it. A later line of a paste that is plain text is a line of its
  // own: the shell's line holds nothing but it (no history recalled, no
  // typed text before it), so the screen has nothing to tell about it.
  private judgeWaitingInputs(id: string): void {
    let judged = 0;
    while (!this.holding && this.waitingInputs.length > 0) {
      if (judged >= MAX_WRITE_LENGTH) {
        this.judgeRestLater(id);
        return;
      }
      const input = this.waitingInputs[0];
      const line = linePieceAt(input.data, input.offset);
      input.offset += line.length;
      const later = input.linesJudged > 0;
      input.linesJudged += 1;
      if (input.offset >= input.data.length) this.waitingInputs.shift();
      if (pasteOpenAfter(this.openPaste !== null, line)) this.openPaste ??= input;
      else this.openPaste = null;
      judged += line.length;
      this.judgeLine(id, line, { later, ofItsOwn: later && isPlainLine(line), pasted: input.pasted });
    }
  }

  private judgeRestLater(id: string): void {
    this.judgingLater = true;
    const generation = this.inputGeneration;
    void this.terminal.writes
      .roomFor(id, MAX_WRITE_LENGTH)
      // A task of its own even when there is room at once: keys come first.
      .then(() => new Promise((resolve) => setTimeout(resolve, 0)))
      .then(() => {
        if (generation !== this.inputGeneration) return;
        this.judgingLater = false;
        if (this.terminal.sessionId() === id) this.judgeWaitingInputs(id);
      });
  }

  private judgeLine(id: string, data: string, place: LinePlace): void {
    const step = nextInputStep(this.lineBuffer, data);
    this.lineBuffer = step.lineBuffer;
    if (step.action === 'refuse') {
      // Nothing of a line of its own reached the shell: a Ctrl-C would only
      // throw away the lines before it that the shell has not read yet (the
      // terminal flushes its input on an interrupt) and stop what they run.
      if (place.ofItsOwn) this.terminal.showRefusal();
      else this.refuseAtThePrompt(id, data, place);
      return;
    }
    if (step.action === 'send' || place.ofItsOwn || !commandAfterPrompt(this.terminal.cursorLine())) {
      void this.terminal.writes.send(id, data, place.pasted);
      return;
    }
    this.holdLineEnd(id, data, place);
  }

  // The command may still be drawing (history recall): look at the screen
  // again shortly, and keep what is typed meanwhile for after.
  private holdLineEnd(id: string, lineEnd: string, place: LinePlace): void {
    this.holding = true;
    this.holdTimer = setTimeout(() => {
      this.holding = false;
      if (this.terminal.sessionId() !== id) {
        this.waitingInputs = [];
        return;
      }
      try {
        if (isBlockedCommand(this.terminal.cursorLine())) this.refuseAtThePrompt(id, lineEnd, place);
        else void this.terminal.writes.send(id, lineEnd);
        this.judgeAfterHold(id);
      } catch (error) {
        console.error('[terminal] held input dropped', error);
      }
    }, this.holdMs);
  }

  // The refusal is for the shell's prompt: a program the shell runs (cat, an
  // editor, a remote shell) gets the line end as typed. The native side
  // writes it only while a program surely reads the terminal; only when it
  // did not is the line refused. What is typed meanwhile waits, so it
  // follows in order. A later line of a paste is never offered: the lines
  // before it, written but maybe not read yet, may end that program, and the
  // shell would then read the refused line.
  private refuseAtThePrompt(id: string, lineEnd: string, place: LinePlace): void {
    if (place.later) {
      this.refuseBlockedCommand(id);
      return;
    }
    this.holding = true;
    const generation = this.inputGeneration;
    void this.terminal.writes.send(id, lineEnd, place.pasted, 'program').then((written) => {
      // An interrupt or a new session dropped what waited behind it.
      if (generation !== this.inputGeneration) return;
      this.holding = false;
      if (this.terminal.sessionId() !== id) {
        this.waitingInputs = [];
        return;
      }
      if (!written) this.refuseBlockedCommand(id);
      this.judgeAfterHold(id);
    });
  }

  // What was typed meanwhile meets the same rules now; a line end among it
  // may hold again, and the inputs after it wait once more.
  private judgeAfterHold(id: string): void {
    if (!this.judgingLater) this.judgeWaitingInputs(id);
  }

  // Drops what is held, waiting to be judged, or queued and not yet written:
  // whether anything was, and whether a paste's lines were among it.
  private dropWaitingInput(id: string): { dropped: boolean; pasteCut: boolean } {
    const held = this.holding || this.waitingInputs.length > 0;
    const waitingPaste = this.waitingInputs.some((input) => input.pasted);
    this.forgetWaitingInput();
    const queuedPaste = this.terminal.writes.pendingPaste(id);
    const dropped = this.terminal.writes.dropPending(id) > 0 || held;
    return { dropped, pasteCut: waitingPaste || queuedPaste };
  }

  private forgetWaitingInput(): void {
    clearTimeout(this.holdTimer);
    this.holding = false;
    this.waitingInputs = [];
    this.openPaste = null;
    this.judgingLater = false;
    this.inputGeneration += 1;
  }

  // The typed line never runs: the shell gets Ctrl-C to discard it, whose
  // echo is hidden. The Ctrl-C also ends a bracketed paste the line came in:
  // the paste's rest would run line by line as typed, its closing bracket
  // typed as text, so it is dropped as an interrupt drops it.
  private refuseBlockedCommand(id: string): void {
    this.terminal.showRefusal();
    this.terminal.echoes.suppress('^C');
    void this.terminal.writes.send(id, CTRL_C);
    const paste = this.openPaste;
    if (!paste) return;
    this.openPaste = null;
    this.waitingInputs = this.waitingInputs.filter((waiting) => waiting !== paste);
    this.terminal.setNotice('terminal.pasteCut');
  }
}
