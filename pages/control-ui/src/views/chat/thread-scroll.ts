// The thread's scrolling, one directive on the thread element:
// - while the reader stays at the bottom, the thread follows the newest
//   message: whenever the thread or its content changes size (a message, a
//   streamed delta, an image, older messages above), it is put back at the
//   bottom right after that layout, so no extra layout is forced;
// - a load asks once for the bottom (one pending request at a time), which
//   makes the thread follow again;
// - a reader who scrolls away is left alone, and older messages inserted
//   above do not move what they are reading;
// - a jump to a message scrolls it into view once it is rendered;
// - a thread that goes off the page and returns (the log-in gate of a
//   reconnect) is put back where the reader was.
import { noChange } from 'lit';
import { AsyncDirective } from 'lit/async-directive.js';
import { directive, PartType, type ElementPart, type PartInfo } from 'lit/directive.js';
import { isScrolledToBottom } from '../../ui/follow-bottom';
import type { ChatController } from './controller';

// The thread's own messages (never an element of a message's markup).
const MESSAGES = ':scope > .chat-thread__content > [data-key]';

/** Within this distance of the bottom the reader counts as at the bottom. */
const NEAR_BOTTOM_PX = 80;
// A scroll this soon after the reader's wheel, touch or key is theirs.
const READER_SCROLL_MS = 600;
const SCROLL_KEYS = new Set(['ArrowUp', 'ArrowDown', 'PageUp', 'PageDown', 'Home', 'End', ' ']);

class ThreadScroll extends AsyncDirective {
  private chat: ChatController | null = null;
  private thread: HTMLElement | null = null;
  private observer: ResizeObserver | null = null;
  private listening: AbortController | null = null;
  // Only the reader's own scrolls decide whether the thread follows: the
  // thread also scrolls when this directive moves it, when the browser keeps
  // its place as content changes, and when an emptied thread is clamped.
  private readerActedAt = Number.NEGATIVE_INFINITY;
  private pointerHeld = false;
  // Where this directive last put the thread (a scroll there is its own).
  private placedAt = Number.NaN;
  private bottomPending = false;
  private renderedFrom = Number.POSITIVE_INFINITY;
  // The message the reader has in view, and where it is to stay, while
  // older messages are inserted above; forgotten when they scroll.
  private reading: { element: Element; top: number } | null = null;

  constructor(part: PartInfo) {
    super(part);
    if (part.type !== PartType.ELEMENT) throw new Error('threadScroll belongs on an element');
  }

  render(_chat: ChatController) {
    return noChange;
  }

  override update(part: ElementPart, [chat]: [ChatController]) {
    this.chat = chat;
    const thread = part.element as HTMLElement;
    if (thread !== this.thread) {
      this.thread = thread;
      this.listen();
    }
    if (chat.readingPlace !== null) queueMicrotask(() => this.returnToReadingPlace());
    // This runs before the thread's messages are updated.
    if (chat.renderFrom < this.renderedFrom && !chat.followNewest) this.keepPlaceWhileInserting(thread);
    this.renderedFrom = chat.renderFrom;
    if (chat.takeScrollRequest()) this.requestBottom();
    const reveal = chat.takeRevealKey();
    if (reveal !== null) queueMicrotask(() => this.reveal(reveal));
    return noChange;
  }

  protected override disconnected(): void {
    // Still on the page: the thread is removed after this.
    this.rememberReadingPlace();
    this.observer?.disconnect();
    this.listening?.abort();
  }

  private rememberReadingPlace(): void {
    const { chat, thread } = this;
    if (!chat || !thread?.isConnected || chat.followNewest) return;
    const threadTop = thread.getBoundingClientRect().top;
    const element = this.firstInView(thread);
    const key = element?.getAttribute('data-key');
    if (element && key) chat.readingPlace = { sessionKey: chat.sessionKey, key, offset: element.getBoundingClientRect().top - threadTop };
  }

  private returnToReadingPlace(): void {
    const { chat, thread } = this;
    const place = chat?.readingPlace;
    if (!chat || !thread?.isConnected || !place) return;
    if (chat.followNewest || place.sessionKey !== chat.sessionKey) {
      chat.readingPlace = null;
      return;
    }
    const element = [...thread.querySelectorAll(MESSAGES)].find((message) => message.getAttribute('data-key') === place.key);
    // Not rendered yet (the history is still on its way): the next render tries again.
    if (!element) return;
    chat.readingPlace = null;
    const threadTop = thread.getBoundingClientRect().top;
    this.scrollTo(thread, thread.scrollTop + element.getBoundingClientRect().top - threadTop - place.offset);
    this.reading = { element, top: threadTop + place.offset };
  }

  private firstInView(thread: HTMLElement): Element | undefined {
    const threadTop = thread.getBoundingClientRect().top;
    return [...thread.querySelectorAll(MESSAGES)].find((message) => message.getBoundingClientRect().bottom > threadTop);
  }

  protected override reconnected(): void {
    this.listen();
  }

  private listen(): void {
    const thread = this.thread;
    if (!thread) return;
    this.observer?.disconnect();
    this.listening?.abort();
    this.listening = new AbortController();
    const options = { passive: true, signal: this.listening.signal };
    const readerActs = () => {
      this.readerActedAt = performance.now();
    };
    thread.addEventListener('wheel', readerActs, options);
    thread.addEventListener('touchmove', readerActs, options);
    thread.addEventListener('pointerdown', () => {
      this.pointerHeld = true;
    }, options);
    const release = () => {
      this.pointerHeld = false;
      readerActs();
    };
    window.addEventListener('pointerup', release, options);
    window.addEventListener('pointercancel', release, options);
    window.addEventListener('keydown', (event) => {
      if (SCROLL_KEYS.has(event.key)) readerActs();
    }, options);
    thread.addEventListener('scroll', () => {
      if (!this.chat || !(this.pointerHeld || performance.now() - this.readerActedAt < READER_SCROLL_MS)) return;
      if (thread.scrollTop === this.placedAt) return;
      this.chat.followNewest = isScrolledToBottom(thread, NEAR_BOTTOM_PX);
      this.chat.readingPlace = null;
      this.reading = null;
    }, options);
    this.observer = new ResizeObserver(() => {
      if (this.chat?.followNewest) this.stickToBottom();
    });
    this.observer.observe(thread);
    const content = thread.querySelector(':scope > .chat-thread__content');
    if (content) this.observer.observe(content);
  }

  private stickToBottom(): void {
    const thread = this.thread;
    if (!thread) return;
    this.scrollTo(thread, thread.scrollHeight);
    this.reading = null;
  }

  private scrollTo(thread: HTMLElement, top: number): void {
    thread.scrollTop = top;
    this.placedAt = thread.scrollTop;
  }

  private requestBottom(): void {
    if (this.bottomPending) return;
    this.bottomPending = true;
    requestAnimationFrame(() => {
      this.bottomPending = false;
      if (this.chat?.followNewest) this.stickToBottom();
    });
  }

  // The message in view keeps its place on screen while older ones are
  // inserted before it: measured against where it was when the reader
  // stopped scrolling, so that rounding does not add up slice after slice.
  private keepPlaceWhileInserting(thread: HTMLElement): void {
    if (!this.reading?.element.isConnected) {
      const element = this.firstInView(thread);
      if (!element) return;
      this.reading = { element, top: element.getBoundingClientRect().top };
    }
    const { element, top } = this.reading;
    queueMicrotask(() => {
      if (element.isConnected) this.scrollTo(thread, thread.scrollTop + element.getBoundingClientRect().top - top);
    });
  }

  private reveal(key: string): void {
    const thread = this.thread;
    [...(thread?.querySelectorAll(MESSAGES) ?? [])].find((message) => message.getAttribute('data-key') === key)?.scrollIntoView({ block: 'center' });
    this.reading = null;
  }
}

export const threadScroll = directive(ThreadScroll);
