// A streamed answer's cost: deltas render once per frame (a fake clock for
// the frames), and each frame parses only the block still growing, so the
// characters parsed over a stream grow with its length, not its square.
import { render } from 'lit';
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { fakeChatPage } from '../../../test/support/views/chat/fake-chat-host';
import { ChatController } from './controller';
import { loadMarkdown, markdownReady } from './markdown-chunk';
import { STREAM_TAIL_LIMIT, streamBlocks } from './stream-blocks';
import { renderChat } from './view';

// Every text the markdown parser is given.
const parsed = vi.hoisted(() => ({ texts: [] as string[] }));
vi.mock('marked', async (importOriginal) => {
  const actual = await importOriginal<typeof import('marked')>();
  class CountingMarked extends actual.Marked {
    constructor(options: import('marked').MarkedExtension) {
      super(options);
      const parse = this.parse;
      this.parse = ((text: string, options?: object) => {
        parsed.texts.push(text);
        return parse(text, options);
      }) as typeof parse;
    }
  }
  return { ...actual, Marked: CountingMarked };
});

const SESSION = 'agent:main:main';
const assistant = (text: string) => ({ role: 'assistant', content: [{ type: 'text', text }] });

beforeAll(async () => {
  if (!markdownReady()) await new Promise<void>((ready) => loadMarkdown(ready));
});

afterEach(() => {
  vi.useRealTimers();
  document.body.replaceChildren();
});

// A chat whose page renders it on every update, with a run in flight.
async function streamingChat() {
  const { host } = fakeChatPage();
  const chat = new ChatController(host, async () => new Response('{}', { status: 404 }));
  const container = document.createElement('div');
  document.body.append(container);
  let renders = 0;
  host.requestUpdate = () => {
    renders += 1;
    render(renderChat(chat), container);
  };
  chat.message = 'go';
  await chat.send();
  const delta = (text: string) => chat.handleChatEvent({ sessionKey: SESSION, runId: chat.runId, state: 'delta', message: assistant(text) });
  const streamed = () => container.querySelector('.chat-msg--streaming .chat-text');
  return { chat, container, delta, streamed, renders: () => renders };
}

describe('a streamed answer', () => {
  it('renders once per frame, and parses each block about once however many deltas it takes', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'requestAnimationFrame', 'cancelAnimationFrame'] });
    const { delta, streamed, renders } = await streamingChat();
    const paragraphs = Array.from({ length: 60 }, (_, i) => `Paragraph ${i} has **bold** words, \`code\` and a [link](https://example.com/${i}).`);
    const answer = paragraphs.join('\n\n');
    parsed.texts = [];
    const rendersBefore = renders();
    // 300 deltas, 10 to a frame.
    const step = Math.ceil(answer.length / 300);
    for (let end = step, n = 1; end < answer.length + step; end += step, n += 1) {
      delta(answer.slice(0, end));
      if (n % 10 === 0) vi.advanceTimersToNextFrame();
    }
    vi.advanceTimersToNextFrame();
    expect(renders() - rendersBefore).toBeLessThanOrEqual(31);
    const parsedCharacters = parsed.texts.reduce((sum, text) => sum + text.length, 0);
    // Re-parsing the whole text every frame would be some 15 times the answer.
    expect(parsedCharacters).toBeLessThan(answer.length * 2);
    expect(streamed()!.querySelectorAll('strong')).toHaveLength(60);
    expect(streamed()!.textContent!.replace(/\s+/g, '')).toBe(answer.replace(/\*\*|`|\[|\]\(https:\/\/example\.com\/\d+\)/g, '').replace(/\s+/g, ''));
  });

  it('shows the newest text in the next frame, not before', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'requestAnimationFrame', 'cancelAnimationFrame'] });
    const { delta, streamed } = await streamingChat();
    delta('first *words*');
    vi.advanceTimersToNextFrame();
    expect(streamed()!.textContent!.trim()).toBe('first words');
    delta('first *words* and more');
    expect(streamed()!.textContent!.trim()).toBe('first words');
    vi.advanceTimersToNextFrame();
    expect(streamed()!.textContent!.trim()).toBe('first words and more');
  });

  it('streams a last block past the limit as its text, then renders the final whole', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'requestAnimationFrame', 'cancelAnimationFrame'] });
    const { chat, delta, container, streamed } = await streamingChat();
    const long = `**${'word '.repeat(STREAM_TAIL_LIMIT / 5).trim()}**`;
    delta(`intro *em*\n\n${long}`);
    vi.advanceTimersToNextFrame();
    expect(streamed()!.querySelector('em')?.textContent).toBe('em');
    expect(streamed()!.querySelector('.markdown-plain')?.textContent).toBe(long);
    chat.handleChatEvent({ sessionKey: SESSION, runId: chat.runId, state: 'final', message: assistant(`intro *em*\n\n${long}`) });
    expect(container.querySelector('.chat-msg--assistant:not(.chat-msg--streaming) strong')?.textContent).toBe(long.slice(2, -2));
  });
});

describe('streamBlocks', () => {
  it.each([
    ['paragraphs', 'a\n\nb\n\n\nc', ['a', 'b', 'c']],
    ['a paragraph still open keeps its blank line out', 'a\n\n', ['a']],
    ['a fence with blank lines is one block', 'x\n\n```\ncode\n\nmore\n```\n\ny', ['x', '```\ncode\n\nmore\n```', 'y']],
    ['an unclosed fence runs to the end', '```js\na\n\nb', ['```js\na\n\nb']],
    ['an indented line after a blank one stays in its list item', '- item\n\n  more of it\n- next', ['- item\n\n  more of it\n- next']],
    ['a fence right after a line of text is a block of its own, and so is the text right after it', 'Here:\n```js\na\n\nb\n```\nThen.', ['Here:', '```js\na\n\nb\n```', 'Then.']],
    ['a fence at the margin ends a list item', '1. step\n```\ncode\n```\n2. next', ['1. step', '```\ncode\n```', '2. next']],
    ['a fence indented in a list item stays in it', '- step\n  ```\n  code\n  ```\n- next', ['- step\n  ```\n  code\n  ```\n- next']],
    ['a code span of three backticks opens no fence', '```a``` b\n\nc', ['```a``` b', 'c']],
    ['nothing yet', '', ['']],
  ])('%s', (_name, text, blocks) => {
    expect(streamBlocks(text)).toEqual(blocks);
  });
});
